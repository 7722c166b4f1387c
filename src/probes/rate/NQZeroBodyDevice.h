// The body of an upload-rate request that goes through the Qt client (an
// https:// target): a given number of zero bytes, made as the client reads
// them. Whatever its size, it holds no buffer of
// its own, so a large configured size costs no memory. Random access with a
// known size, so the client sends it with Content-Length and can start it
// over if it has to.
#pragma once

#include <QIODevice>

class NQZeroBodyDevice : public QIODevice {
    Q_OBJECT
public:
    explicit NQZeroBodyDevice(qint64 size, QObject* parent = nullptr);

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_size; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    qint64 m_size;
};
