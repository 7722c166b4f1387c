#include "ReplyScript.h"

#include "TextUtil.h"

#include <algorithm>

namespace plenvix::server {

std::string RecordedRequest::header(const std::string& name) const
{
    const int i = headerIndex(name);
    return i < 0 ? std::string() : headers[static_cast<std::size_t>(i)].second;
}

int RecordedRequest::headerIndex(const std::string& name) const
{
    const std::string want = toLower(name);
    for (std::size_t i = 0; i < headers.size(); ++i)
        if (toLower(headers[i].first) == want)
            return static_cast<int>(i);
    return -1;
}

void ReplyScript::add(const std::string& kind, ScriptedReply reply)
{
    std::lock_guard guard(m_mutex);
    m_rules[kind].push_back(std::move(reply));
}

void ReplyScript::clear()
{
    std::lock_guard guard(m_mutex);
    m_rules.clear();
}

bool ReplyScript::hasRules()
{
    std::lock_guard guard(m_mutex);
    return std::any_of(m_rules.begin(), m_rules.end(), [](const auto& rules) { return !rules.second.empty(); });
}

std::optional<ScriptedReply> ReplyScript::take(const std::string& kind, bool isBusiMsg, const std::string& variant)
{
    std::lock_guard guard(m_mutex);
    auto found = m_rules.end();
    if (!variant.empty())
        found = m_rules.find(kind + ":" + variant);
    if (found == m_rules.end() || found->second.empty())
        found = m_rules.find(kind);
    if ((found == m_rules.end() || found->second.empty()) && isBusiMsg)
        found = m_rules.find("BusiMsg");
    if ((found == m_rules.end() || found->second.empty()) && !isBusiMsg) {
        std::size_t best = 0;
        for (auto it = m_rules.begin(); it != m_rules.end(); ++it) {
            if (!it->second.empty() && it->first.size() > best && it->first.find(' ') != std::string::npos
                && kind.rfind(it->first, 0) == 0) {
                best = it->first.size();
                found = it;
            }
        }
    }
    if (found == m_rules.end() || found->second.empty())
        return std::nullopt;
    ScriptedReply& rule = found->second.front();
    ScriptedReply out = rule;
    if (rule.times > 0 && --rule.times == 0)
        found->second.pop_front();
    return out;
}

void RequestLog::record(RecordedRequest request)
{
    {
        std::lock_guard guard(m_mutex);
        m_requests.push_back(std::move(request));
    }
    m_changed.notify_all();
}

std::vector<RecordedRequest> RequestLog::all() const
{
    std::lock_guard guard(m_mutex);
    return m_requests;
}

std::vector<RecordedRequest> RequestLog::ofKind(const std::string& kind) const
{
    std::lock_guard guard(m_mutex);
    std::vector<RecordedRequest> out;
    for (const auto& r : m_requests)
        if (r.kind == kind)
            out.push_back(r);
    return out;
}

bool RequestLog::waitFor(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_requests.size() >= count; });
}

void RequestLog::clear()
{
    std::lock_guard guard(m_mutex);
    m_requests.clear();
}

void StopSignal::raise()
{
    {
        std::lock_guard guard(m_mutex);
        m_raised = true;
    }
    m_cv.notify_all();
}

void StopSignal::reset()
{
    std::lock_guard guard(m_mutex);
    m_raised = false;
}

bool StopSignal::waitFor(std::chrono::milliseconds time) const
{
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, time, [&] { return m_raised; });
}

bool StopSignal::raised() const
{
    std::lock_guard guard(m_mutex);
    return m_raised;
}

} // namespace plenvix::server
