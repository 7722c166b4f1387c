#include "ChunkedBody.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>

namespace plenvix::server {

namespace http = boost::beast::http;

namespace {

// The head the parser starts from: the body that follows is all it sees of
// the request, so its framing is judged by the parser's own rules.
constexpr std::string_view kHead = "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
// Trailer lines after the last chunk, at most.
constexpr std::uint32_t kMaxTrailerBytes = 8u << 10;

} // namespace

struct ChunkedBody::Parser {
    http::request_parser<http::buffer_body> parser;
    char out[16384];
};

ChunkedBody::ChunkedBody() : m_parser(std::make_unique<Parser>())
{
    http::request_parser<http::buffer_body>& p = m_parser->parser;
    p.eager(true);
    p.body_limit(boost::none); // the caller counts the body against its own limit
    p.header_limit(static_cast<std::uint32_t>(kHead.size()) + kMaxTrailerBytes);
    boost::beast::error_code ec;
    p.put(boost::asio::buffer(kHead.data(), kHead.size()), ec);
    if (ec && ec != http::error::need_more)
        m_bad = true;
}

ChunkedBody::~ChunkedBody() = default;

ChunkedBody::State ChunkedBody::feed(std::string_view bytes, std::size_t& used, const Sink& sink)
{
    used = 0;
    if (m_bad)
        return State::Bad;
    http::request_parser<http::buffer_body>& p = m_parser->parser;
    while (!p.is_done()) {
        p.get().body().data = m_parser->out;
        p.get().body().size = sizeof m_parser->out;
        boost::beast::error_code ec;
        const std::size_t n = p.put(boost::asio::buffer(bytes.data() + used, bytes.size() - used), ec);
        const std::size_t produced = sizeof m_parser->out - p.get().body().size;
        used += n;
        if (produced > 0)
            sink(m_parser->out, produced);
        if (ec == http::error::need_buffer)
            continue; // the output was full: more data waits in the input
        if (ec == http::error::need_more)
            return State::More;
        if (ec) {
            m_bad = true;
            return State::Bad;
        }
        if (n == 0 && produced == 0)
            return p.is_done() ? State::Done : State::More;
    }
    return State::Done;
}

} // namespace plenvix::server
