// What the test server stand-in keeps between requests, in its own SQLite
// file: registrations, uploaded record files unpacked line by line, indoor
// snapshots with the file names of their pictures, received pictures,
// feedback posts and the cells of the base-station files it serves.
#pragma once

#include "Compression.h"
#include "SqliteDb.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plenvix::server {

struct Registration {
    std::int64_t id = 0;
    std::string kind;      // "RCityRequest" or "Reg2Request"
    std::string imei, imsi, isdn, prov, city;
    std::string nickname, co, dept;
    std::string logoFile;  // below the served files folder, "" when none
    std::string receivedAt;
};

struct StoredUpload {
    std::int64_t id = 0;
    std::string device;    // the device identifier of the Auth element
    std::string logClass;  // "eob", "bob" or "ss"
    std::string fileName;  // as the request named it
    std::int64_t byteCount = 0; // inflated size
    std::int64_t lineCount = 0;
    std::string receivedAt;
};

struct StoredLine {
    std::int64_t uploadId = 0;
    std::int64_t lineNo = 0;
    std::string tag;
    std::string text;      // the line without its CR LF
};

struct StoredSnapshot {
    std::int64_t id = 0;
    std::int64_t uploadId = 0;
    std::string device;
    std::string planName, planTime, planPosition, pointName, shotTime;
    std::string imei, imsi;
    std::string ncode, bid, ci, lenbid, cell;
    std::string longitude, latitude;
    std::string imageFile; // below the served files folder, "" when none
};

struct StoredFeedback {
    std::int64_t id = 0;
    std::string appkey;
    std::string phone;     // user_info.contact.phone
    std::string device;    // user_info.contact.plain
    std::string content;
    std::string type;
    std::string gender, ageGroup;
    std::string body;      // the request body as received
    std::string receivedAt;
};

// One cell of a base-station file: attribute name to text.
using BaseStationCell = std::map<std::string, std::string>;

class ServerStore {
public:
    ServerStore() = default;
    ~ServerStore();
    ServerStore(const ServerStore&) = delete;
    ServerStore& operator=(const ServerStore&) = delete;

    bool open(const std::string& path, std::string* error = nullptr);
    void close();

    std::int64_t addRegistration(const Registration& r);
    std::vector<Registration> registrations();
    bool isRegistered(const std::string& imei);

    // Stores an upload and its lines in one transaction; returns its id (0 on failure).
    std::int64_t addUpload(const StoredUpload& upload, const std::vector<std::string>& lines);
    // The same with the lines of a record file taken while it is inflated;
    // the byte count is the inflated size. Nothing is stored (0) when the
    // file does not inflate completely.
    std::int64_t addUpload(const StoredUpload& upload, InflatedLines& lines);
    std::vector<StoredUpload> uploads();
    std::vector<StoredLine> linesWithTag(const std::string& tag);
    std::vector<StoredLine> linesOfUpload(std::int64_t uploadId);
    std::vector<StoredLine> linesOfUploadWithTag(std::int64_t uploadId, const std::string& tag);

    std::int64_t addSnapshot(const StoredSnapshot& s);
    // Snapshots whose plan name contains the text (every one for ""), in arrival order.
    std::vector<StoredSnapshot> snapshotsMatching(const std::string& planNamePart);

    std::int64_t addImage(const std::string& kind, const std::string& device, const std::string& file,
                          std::int64_t byteCount);
    std::int64_t imageCount(const std::string& kind);

    std::int64_t addFeedback(const StoredFeedback& f);
    std::vector<StoredFeedback> feedback();

    // Replaces the cells that came from one base-station file.
    bool replaceCells(const std::string& fileName, const std::vector<BaseStationCell>& cells);
    // The first cell matching every given attribute (name to value).
    std::optional<BaseStationCell> findCell(const std::map<std::string, std::string>& match);
    std::vector<std::string> cityIds();

    static const std::vector<std::string>& baseStationAttributes();
    static std::string now(); // "yyyy-MM-dd HH:mm:ss", local time

private:
    std::int64_t storeUpload(const StoredUpload& upload, const std::function<bool(std::string_view&)>& nextLine,
                             const std::function<std::optional<std::int64_t>()>& byteCount);
    // Folds the write-ahead log of a stored upload into the file on a
    // thread of its own, after the transaction (and so the reply) instead
    // of inside its commit. Committed rows are in the log already: a killed
    // stand-in keeps them either way.
    void startCheckpoints();
    void stopCheckpoints();
    void requestCheckpoint();

    SqliteDb m_db;
    std::mutex m_checkpointMutex;
    std::condition_variable m_checkpointWake;
    bool m_checkpointDue = false;
    bool m_checkpointStop = false;
    std::thread m_checkpointThread;
};

} // namespace plenvix::server
