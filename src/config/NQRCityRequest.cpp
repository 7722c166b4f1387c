#include "config/NQRCityRequest.h"

#include "core/BusiMsgExchange.h"
#include "core/BusiMsgReplyChecks.h"
#include "core/DeviceInfo.h"
#include "core/NQUtils.h"

namespace {
// Posts the framed document; the complete reply is searched once for "200"
// (decoded as UTF-8). Failures (no reply, time-out, an HTTP status other
// than 2xx, which the exchange reports as no reply) and a reply without
// "200" all report failure. The callback is dropped with its context.
BusiMsgExchange* postJudgedByText(const BusiMsgDocument& doc, int timeoutMs, QObject* context,
                                  std::function<void(bool)> outcome)
{
    return BusiMsgExchange::postAsync(BusiMsgPost::document(doc, timeoutMs), context,
                                      [outcome = std::move(outcome)](const BusiMsgResult& r) {
                                          outcome(r.replied
                                                  && BusiMsgReplyChecks::containsOk(
                                                      r.body, BusiMsgReplyChecks::TextEncoding::Utf8));
                                      });
}
}

NQRCityRequest::NQRCityRequest(QObject* parent)
    : QObject(parent)
{
}

BusiMsgDocument NQRCityRequest::document(const QString& number)
{
    BusiMsgDocument doc(QStringLiteral("RCityRequest"), BusiMsgDocument::Layout::Framed);
    doc.addChild(QStringLiteral("IMEI"), DeviceInfo::getImei())
        .addChild(QStringLiteral("IMSI"), number.isNull() ? DeviceInfo::getImsi() : number)
        .addChild(QStringLiteral("ISDN"), number.isNull() ? DeviceInfo::getMSISDN() : number)
        .addChild(QStringLiteral("PROV"), NQUtils::getPhoneLocationProv())
        .addChild(QStringLiteral("CITY"), NQUtils::getPhoneLocationCity());
    return doc;
}

void NQRCityRequest::start()
{
    if (m_cancelled)
        return;
    m_exchange = postJudgedByText(document(m_number), m_timeoutMs, this, [this](bool ok) {
        m_exchange = nullptr;
        if (m_cancelled || !m_delegate)
            return;
        if (ok)
            m_delegate->onRCityRequestSuccess();
        else
            m_delegate->onRCityRequestFailed();
    });
}

void NQRCityRequest::cancel()
{
    m_cancelled = true;
    m_delegate = nullptr;
    if (m_exchange)
        m_exchange->cancel();
}

NQRegisterQueryRequest::NQRegisterQueryRequest(QObject* parent)
    : QObject(parent)
{
}

BusiMsgDocument NQRegisterQueryRequest::document()
{
    BusiMsgDocument doc(QStringLiteral("RegisterQueryRequest"), BusiMsgDocument::Layout::Framed);
    doc.addChild(QStringLiteral("IMEI"), DeviceInfo::getImei());
    return doc;
}

void NQRegisterQueryRequest::start()
{
    postJudgedByText(document(), m_timeoutMs, this, [this](bool ok) {
        if (!m_delegate)
            return;
        if (ok)
            m_delegate->onRegisterQueryRequestSuccess();
        else
            m_delegate->onRegisterQueryRequestFailed();
    });
}
