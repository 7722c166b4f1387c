// The stand-in's chunked-body decoder on its own: each body fed whole, one
// byte at a time and cut in two at every place gives the same verdict, the
// same data and the same end; framing that breaks the rules is refused at
// the byte where it goes wrong.
#include "ChunkedBody.h"

#include <gtest/gtest.h>

#include <string>

using plenvix::server::ChunkedBody;

namespace {

struct Outcome {
    ChunkedBody::State state = ChunkedBody::State::More;
    std::string data;
    std::size_t used = 0; // bytes of the input taken in all
};

// Feeds the pieces of bytes cut at the given places, giving again what a
// feed did not take, as the connection does.
Outcome feedCut(const std::string& bytes, const std::vector<std::size_t>& cuts)
{
    Outcome out;
    ChunkedBody body;
    std::string pending;
    std::size_t from = 0;
    std::vector<std::size_t> ends = cuts;
    ends.push_back(bytes.size());
    for (const std::size_t end : ends) {
        pending += bytes.substr(from, end - from);
        from = end;
        std::size_t used = 0;
        out.state = body.feed(pending, used, [&](const char* d, std::size_t n) { out.data.append(d, n); });
        EXPECT_LE(used, pending.size());
        pending.erase(0, used);
        if (out.state != ChunkedBody::State::More)
            break;
    }
    out.used = from - pending.size();
    return out;
}

std::string stateName(ChunkedBody::State s)
{
    switch (s) {
    case ChunkedBody::State::More:
        return "more";
    case ChunkedBody::State::Done:
        return "done";
    case ChunkedBody::State::Bad:
        return "bad";
    case ChunkedBody::State::TooLarge:
        return "too large";
    }
    return "?";
}

} // namespace

TEST(ChunkedBody, EverySplitGivesTheVerdictOfTheWholeBody)
{
    struct Case {
        const char* name;
        std::string bytes;
        ChunkedBody::State state;
        std::string data;      // the decoded data, for a body that ends
        std::size_t used = 0;  // where it ends
    };
    const std::string next = "POST /next HTTP/1.1\r\n";
    const std::vector<Case> cases = {
        {"two chunks", "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n" + next, ChunkedBody::State::Done, "hello world", 26},
        {"extensions and a trailer", "5;a=b ; c=\"x;y\"\r\nhello\r\n0;last\r\nX-Sum: 1\r\n\r\n",
         ChunkedBody::State::Done, "hello", 44},
        {"upper-case hex and leading zeros", "000A\r\n0123456789\r\n0\r\n\r\n", ChunkedBody::State::Done,
         "0123456789", 23},
        {"not yet ended", "5\r\nhel", ChunkedBody::State::More, {}},
        {"last chunk waiting for its empty line", "0\r\n\r", ChunkedBody::State::More, {}},
        {"bare LF after the last chunk", "0\r\n\n", ChunkedBody::State::Bad, {}},
        {"bare LF ending the size line", "5\nhello\r\n0\r\n\r\n", ChunkedBody::State::Bad, {}},
        {"CR without LF", "5\rhello", ChunkedBody::State::Bad, {}},
        {"data longer than its size", "5\r\nhelloXX\r\n", ChunkedBody::State::Bad, {}},
        {"size that is no number", "zz\r\n", ChunkedBody::State::Bad, {}},
        {"empty size", "\r\n", ChunkedBody::State::Bad, {}},
        {"negative size", "-5\r\nhello\r\n", ChunkedBody::State::Bad, {}},
        {"size past 64 bits", "1ffffffffffffffff\r\n", ChunkedBody::State::Bad, {}},
        {"blank inside the size", "5 5\r\n", ChunkedBody::State::Bad, {}},
        {"extension without a name", "5;\r\nhello\r\n", ChunkedBody::State::Bad, {}},
        {"quoted extension value not closed", "5;a=\"b\r\nhello\r\n", ChunkedBody::State::Bad, {}},
        {"trailer without a colon", "0\r\nNo colon here\r\n\r\n", ChunkedBody::State::Bad, {}},
        {"trailer with a blank in its name", "0\r\nX Y: 1\r\n\r\n", ChunkedBody::State::Bad, {}},
        {"control byte in a trailer", std::string("0\r\nX: a\0b\r\n\r\n", 14), ChunkedBody::State::Bad, {}},
        {"size line past 4 KiB", "5;" + std::string(5000, 'a') + "\r\n", ChunkedBody::State::Bad, {}},
        {"trailers past 8 KiB", "0\r\nX: " + std::string(9000, 'a') + "\r\n\r\n", ChunkedBody::State::Bad, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<std::size_t>> splits = {{}};
        std::vector<std::size_t> bytewise;
        for (std::size_t i = 1; i < c.bytes.size(); ++i) {
            bytewise.push_back(i);
            if (c.bytes.size() < 200)
                splits.push_back({i});
        }
        splits.push_back(bytewise);
        for (const auto& cuts : splits) {
            const Outcome out = feedCut(c.bytes, cuts);
            ASSERT_EQ(stateName(out.state), stateName(c.state)) << cuts.size() << " cuts, first at "
                                                                << (cuts.empty() ? 0 : cuts.front());
            if (c.state == ChunkedBody::State::Done) {
                EXPECT_EQ(out.data, c.data);
                EXPECT_EQ(out.used, c.used);
            }
        }
    }
}

TEST(ChunkedBody, ARefusedBodyStaysRefused)
{
    ChunkedBody body;
    std::size_t used = 0;
    const auto sink = [](const char*, std::size_t) {};
    EXPECT_EQ(body.feed("zz\r\n", used, sink), ChunkedBody::State::Bad);
    EXPECT_EQ(body.feed("5\r\nhello\r\n0\r\n\r\n", used, sink), ChunkedBody::State::Bad);
    EXPECT_EQ(used, 0u);
}

// A bound on the data is kept at the size line of the chunk that would
// pass it, before any byte of that chunk comes; data up to the bound, in
// one chunk or many, is read.
TEST(ChunkedBody, AChunkPastTheBoundIsRefusedAtItsSizeLine)
{
    struct Case {
        const char* name;
        std::string bytes;
        ChunkedBody::State state;
        std::size_t used; // where the verdict came
    };
    const std::vector<Case> cases = {
        {"one chunk up to the bound", "a\r\n0123456789\r\n0\r\n\r\n", ChunkedBody::State::Done, 20},
        {"one chunk past it", "b\r\n", ChunkedBody::State::TooLarge, 3},
        {"a far larger size", "fffffffffff\r\n", ChunkedBody::State::TooLarge, 13},
        {"the second chunk passes it", "6\r\n012345\r\n5\r\n01234\r\n", ChunkedBody::State::TooLarge, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t step : {c.bytes.size(), std::size_t(1)}) {
            ChunkedBody body(10);
            std::string data;
            std::size_t at = 0;
            ChunkedBody::State state = ChunkedBody::State::More;
            while (at < c.bytes.size() && state == ChunkedBody::State::More) {
                std::size_t used = 0;
                state = body.feed(std::string_view(c.bytes).substr(at, step), used,
                                  [&](const char* d, std::size_t n) { data.append(d, n); });
                at += used;
            }
            EXPECT_EQ(stateName(state), stateName(c.state)) << "step " << step;
            EXPECT_EQ(at, c.used) << "step " << step;
            EXPECT_LE(data.size(), 10u);
        }
    }
}
