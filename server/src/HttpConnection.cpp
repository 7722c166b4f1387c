#include "HttpConnection.h"

#include "RequestHandler.h"
#include "ServerState.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequestImpl.h>
#include <Poco/Net/HTTPServerResponseImpl.h>
#include <Poco/Net/HTTPServerSession.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/StreamSocketImpl.h>
#include <Poco/Timestamp.h>

#include <istream>

namespace plenvix::server {

namespace {

// A session that tells whether it already holds bytes of a next request.
class Session : public Poco::Net::HTTPServerSession {
public:
    using HTTPServerSession::HTTPServerSession;
    bool holdsMore() const { return buffered() > 0; }
};

// Requests that came in one go (pipelined) are served here in a row, at
// most this many; the gate peeks at the socket only, so bytes the session
// read already cannot go back to it.
constexpr int kMaxInARow = 16;
// What is read and dropped of a body the handler left, to keep the connection.
constexpr std::streamsize kMaxDrainBytes = 1 << 20;

// Reads the rest of a body the handler did not want; true when it ended.
bool drainBody(Poco::Net::HTTPServerRequestImpl& request)
{
    const std::string& method = request.getMethod();
    if (!request.hasContentLength() && !request.getChunkedTransferEncoding() && method != "GET" && method != "HEAD"
        && method != "DELETE")
        return false; // runs until the client closes
    request.socket().setReceiveTimeout(Poco::Timespan(2, 0));
    std::istream& in = request.stream();
    char buffer[16384];
    std::streamsize total = 0;
    while (in && total <= kMaxDrainBytes) {
        in.read(buffer, sizeof buffer);
        if (in.gcount() == 0)
            break;
        total += in.gcount();
    }
    return in.eof() && total <= kMaxDrainBytes;
}

} // namespace

ConnectionGate::After serveHttpConnection(int fd, ServerState& state, bool complaintPort)
{
    using After = ConnectionGate::After;
    Poco::Net::StreamSocket socket(new Poco::Net::StreamSocketImpl(fd));
    Poco::Net::HTTPServerParams::Ptr params = new Poco::Net::HTTPServerParams;
    params->setKeepAlive(true);
    // Each single read or write; the whole head had its deadline in the
    // gate, and the handler keeps a deadline for the whole body.
    params->setTimeout(Poco::Timespan(60, 0));
    try {
        Session session(socket, params);
        for (int served = 0; served < kMaxInARow; ++served) {
            bool keep = false;
            bool sent = false;
            Poco::Net::HTTPServerResponseImpl response(session);
            try {
                Poco::Net::HTTPServerRequestImpl request(response, session, params.get());
                response.setDate(Poco::Timestamp());
                response.setVersion(request.getVersion());
                response.setKeepAlive(request.getKeepAlive() && !state.stop.raised());
                if (request.getExpectContinue() && response.getStatus() == Poco::Net::HTTPResponse::HTTP_OK)
                    response.sendContinue();
                RequestHandler handler(state, complaintPort);
                handler.handleRequest(request, response);
                sent = response.sent();
                keep = sent && response.getKeepAlive() && request.getKeepAlive() && !state.stop.raised()
                       && drainBody(request);
            } catch (const Poco::Net::MessageException&) {
                // A head the gate let pass but the library refuses.
                if (!response.sent()) {
                    response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_BAD_REQUEST);
                    response.setKeepAlive(false);
                    response.setContentLength(0);
                    response.send();
                }
                return After::Drain;
            } catch (const Poco::Net::NetException&) {
                return After::Close; // the connection broke
            } catch (const Poco::TimeoutException&) {
                return After::Close;
            } catch (const std::exception&) {
                // A fault of ours while answering: said as such, if nothing went out yet.
                if (!response.sent()) {
                    response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_INTERNAL_SERVER_ERROR);
                    response.setKeepAlive(false);
                    response.setContentLength(0);
                    response.send();
                    return After::Drain;
                }
                return After::Close;
            }
            if (!keep)
                return sent && !state.stop.raised() ? After::Drain : After::Close;
            if (!session.holdsMore())
                return After::KeepAlive;
            // The next request came with this one: its head must not dawdle.
            socket.setReceiveTimeout(Poco::Timespan(10, 0));
        }
    } catch (const Poco::Exception&) {
        // The client went away or timed out.
    } catch (const std::exception&) {
    }
    return After::Close;
}

} // namespace plenvix::server
