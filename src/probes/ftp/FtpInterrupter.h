// Cancellation of one FTP transfer from another thread. The transfer's
// sockets are registered here while they are open; cancel() marks the
// transfer cancelled and shuts those sockets down, so a read or write that
// is blocked in the FTP library returns at once instead of at its time-out.
// The control connection is only shut for reading, so a closing QUIT can
// still be sent; the data connection is shut both ways.
//
// A socket must be detached before its descriptor is closed; attach() after
// cancel() shuts the socket down straight away.
#pragma once

#include "platform/ftp/FtpClient.h"

#include <atomic>
#include <mutex>

// Thrown on the transfer's own thread when it notices the cancellation; it
// unwinds the transfer and never leaves the FTP controller.
struct FtpCancelled {};

class FtpInterrupter : public FtpCancellation {
public:
    FtpInterrupter() = default;
    FtpInterrupter(const FtpInterrupter&) = delete;
    FtpInterrupter& operator=(const FtpInterrupter&) = delete;

    // Any thread.
    void cancel();
    bool isCancelled() const override { return m_cancelled.load(); }
    // Throws FtpCancelled when cancelled.
    void check() const;

    void attachControl(int fd) override;
    void detachControl() override;
    void attachData(int fd) override;
    void detachData() override;

private:
    std::atomic<bool> m_cancelled{false};
    mutable std::mutex m_mutex;
    int m_control = -1;
    int m_data = -1;
};
