// A fake map service for tests: records its start in the shared service log.
#pragma once

#include "platform/services/MapService.h"

class RecordingMapService : public MapService {
public:
    bool start(const QString& key, MapServiceDelegate* generalDelegate) override;
    bool isStarted() const override { return m_started; }
    QString key() const override { return m_key; }
    MapServiceDelegate* generalDelegate() const { return m_delegate; }

private:
    QString m_key;
    MapServiceDelegate* m_delegate = nullptr;
    bool m_started = false;
};
