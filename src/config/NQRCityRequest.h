// The tester's registration: posts the phone number and home province and
// city to the test server (RCityRequest) and tells its listener once
// whether the server accepted it (the complete reply contains "200").
// NQRegisterQueryRequest asks about the device's registration the same way.
#pragma once

#include "core/BusiMsgDocument.h"

#include <QObject>
#include <QPointer>

class BusiMsgExchange;

class NQRCityRequestDelegate {
public:
    virtual ~NQRCityRequestDelegate() = default;
    virtual void onRCityRequestSuccess() {}
    virtual void onRCityRequestFailed() {}
};

class NQRCityRequest : public QObject {
    Q_OBJECT
public:
    explicit NQRCityRequest(QObject* parent = nullptr);

    // The request document built from the stored profile now; with a
    // number, that number in IMSI and ISDN instead of the stored one.
    static BusiMsgDocument document(const QString& number = QString());
    // Starts the exchange and returns at once; the listener hears one
    // outcome on this thread, unless the request is cancelled or deleted
    // first.
    void start();
    // Drops the exchange: the listener hears nothing of this request from
    // now on, also when its answer has already arrived and waits in the
    // event queue.
    void cancel();
    bool isCancelled() const { return m_cancelled; }

    // The number to register, sent in place of the stored one (null: the
    // stored one). The registration screen stores the number only once the
    // server has accepted it, so it hands it over here.
    void setPhoneNumber(const QString& number) { m_number = number; }
    QString phoneNumber() const { return m_number; }

    NQRCityRequestDelegate* delegate() const { return m_delegate; }
    // Not kept alive: the listener outlives the request (its owner).
    void setDelegate(NQRCityRequestDelegate* delegate) { m_delegate = delegate; }
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }

private:
    NQRCityRequestDelegate* m_delegate = nullptr;
    int m_timeoutMs = 60000;
    QString m_number;
    QPointer<BusiMsgExchange> m_exchange;
    bool m_cancelled = false;
};

class NQRegisterQueryRequestDelegate {
public:
    virtual ~NQRegisterQueryRequestDelegate() = default;
    virtual void onRegisterQueryRequestSuccess() {}
    virtual void onRegisterQueryRequestFailed() {}
};

class NQRegisterQueryRequest : public QObject {
    Q_OBJECT
public:
    explicit NQRegisterQueryRequest(QObject* parent = nullptr);

    static BusiMsgDocument document();
    void start();

    NQRegisterQueryRequestDelegate* delegate() const { return m_delegate; }
    void setDelegate(NQRegisterQueryRequestDelegate* delegate) { m_delegate = delegate; }
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }

private:
    NQRegisterQueryRequestDelegate* m_delegate = nullptr;
    int m_timeoutMs = 60000;
};
