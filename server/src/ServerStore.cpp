#include "ServerStore.h"

#include <ctime>

namespace plenvix::server {

namespace {

const char* const kSchema = R"SQL(
create table if not exists registration (id integer primary key autoincrement, kind text,
  imei text, imsi text, isdn text, prov text, city text, nickname text, co text, dept text,
  logo_file text, received_at text);
create table if not exists upload (id integer primary key autoincrement, device text,
  log_class text, file_name text, byte_count int, line_count int, received_at text);
create table if not exists upload_line (id integer primary key autoincrement, upload_id int,
  line_no int, tag text, line text);
create index if not exists upload_line_tag on upload_line(tag);
create table if not exists snapshot (id integer primary key autoincrement, upload_id int,
  device text, plan_name text, plan_time text, plan_position text, point_name text,
  shot_time text, imei text, imsi text, ncode text, bid text, ci text, lenbid text, cell text,
  longitude text, latitude text, image_file text);
create table if not exists image (id integer primary key autoincrement, kind text, device text,
  file_name text, byte_count int, received_at text);
create table if not exists feedback (id integer primary key autoincrement, appkey text,
  phone text, device text, content text, type text, gender text, age_group text, body text,
  received_at text);
)SQL";

std::int64_t toInt(const std::string& s)
{
    try {
        return std::stoll(s);
    } catch (...) {
        return 0;
    }
}

} // namespace

const std::vector<std::string>& ServerStore::baseStationAttributes()
{
    static const std::vector<std::string> names{
        "CITY_ID", "OPERCODE", "NCODE", "BTSNAME", "LAC", "CELLID", "L_TAC", "L_ENBID", "L_CELLID", "L_PCI",
        "SID", "NID", "BID", "BSCLASS", "CELLNAME", "GCJ02_LONGITUDE", "GCJ02_LATITUDE", "AZIMUTH", "WAVEWIDTH"};
    return names;
}

std::string ServerStore::now()
{
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

bool ServerStore::open(const std::string& path, std::string* error)
{
    if (!m_db.open(path)) {
        if (error)
            *error = m_db.lastError();
        return false;
    }
    std::string cells = "create table if not exists bs_cell (id integer primary key autoincrement, file_name text";
    for (const auto& name : baseStationAttributes())
        cells += ", " + name + " text";
    cells += ");";
    if (!m_db.execScript(std::string("pragma journal_mode=wal; pragma synchronous=normal;") + kSchema + cells)) {
        if (error)
            *error = m_db.lastError();
        m_db.close();
        return false;
    }
    startCheckpoints();
    return true;
}

ServerStore::~ServerStore()
{
    stopCheckpoints();
}

void ServerStore::close()
{
    stopCheckpoints();
    m_db.close();
}

void ServerStore::startCheckpoints()
{
    stopCheckpoints();
    std::lock_guard guard(m_checkpointMutex);
    m_checkpointStop = false;
    m_checkpointDue = false;
    m_checkpointThread = std::thread([this] {
        std::unique_lock wait(m_checkpointMutex);
        for (;;) {
            m_checkpointWake.wait(wait, [this] { return m_checkpointDue || m_checkpointStop; });
            if (m_checkpointStop)
                return;
            m_checkpointDue = false;
            wait.unlock();
            m_db.exec("pragma wal_checkpoint(passive)");
            wait.lock();
        }
    });
}

void ServerStore::stopCheckpoints()
{
    std::thread thread;
    {
        std::lock_guard guard(m_checkpointMutex);
        m_checkpointStop = true;
        thread = std::move(m_checkpointThread);
    }
    m_checkpointWake.notify_all();
    if (thread.joinable())
        thread.join();
}

void ServerStore::requestCheckpoint()
{
    {
        std::lock_guard guard(m_checkpointMutex);
        m_checkpointDue = true;
    }
    m_checkpointWake.notify_all();
}

std::int64_t ServerStore::addRegistration(const Registration& r)
{
    std::int64_t id = 0;
    m_db.exec("insert into registration (kind, imei, imsi, isdn, prov, city, nickname, co, dept, logo_file, "
              "received_at) values (?,?,?,?,?,?,?,?,?,?,?)",
              {r.kind, r.imei, r.imsi, r.isdn, r.prov, r.city, r.nickname, r.co, r.dept, r.logoFile, now()}, &id);
    return id;
}

std::vector<Registration> ServerStore::registrations()
{
    std::vector<Registration> out;
    for (const auto& row : m_db.query("select id, kind, imei, imsi, isdn, prov, city, nickname, co, dept, "
                                      "logo_file, received_at from registration order by id")) {
        Registration r;
        r.id = toInt(row[0]);
        r.kind = row[1];
        r.imei = row[2];
        r.imsi = row[3];
        r.isdn = row[4];
        r.prov = row[5];
        r.city = row[6];
        r.nickname = row[7];
        r.co = row[8];
        r.dept = row[9];
        r.logoFile = row[10];
        r.receivedAt = row[11];
        out.push_back(std::move(r));
    }
    return out;
}

bool ServerStore::isRegistered(const std::string& imei)
{
    return !m_db.query("select 1 from registration where imei = ? limit 1", {imei}).empty();
}

std::int64_t ServerStore::addUpload(const StoredUpload& upload, const std::vector<std::string>& lines)
{
    std::size_t next = 0;
    return storeUpload(
        upload,
        [&](std::string_view& line) {
            if (next >= lines.size())
                return false;
            line = lines[next++];
            return true;
        },
        [&]() -> std::optional<std::int64_t> { return upload.byteCount; });
}

std::int64_t ServerStore::addUpload(const StoredUpload& upload, InflatedLines& lines)
{
    return storeUpload(
        upload, [&](std::string_view& line) { return lines.next(line); },
        [&]() -> std::optional<std::int64_t> {
            if (!lines.complete())
                return std::nullopt;
            return static_cast<std::int64_t>(lines.inflatedBytes());
        });
}

std::int64_t ServerStore::storeUpload(const StoredUpload& upload, const std::function<bool(std::string_view&)>& nextLine,
                                      const std::function<std::optional<std::int64_t>()>& byteCount)
{
    auto guard = m_db.lock();
    if (!m_db.exec("begin"))
        return 0;
    std::int64_t id = 0;
    // The counts are set once every line is in.
    bool ok = m_db.exec("insert into upload (device, log_class, file_name, byte_count, line_count, received_at) "
                        "values (?,?,?,?,?,?)",
                        {upload.device, upload.logClass, upload.fileName, std::int64_t(0), std::int64_t(0), now()},
                        &id);
    // The lines go in groups of LinesPerInsert rows per statement (one
    // statement run per group rather than per line), the rest one by one,
    // all in the one transaction and in line order.
    constexpr std::size_t LinesPerInsert = 32;
    std::string groupSql = "insert into upload_line (upload_id, line_no, tag, line) values (?,?,?,?)";
    for (std::size_t k = 1; k < LinesPerInsert; ++k)
        groupSql += ",(?,?,?,?)";
    SqliteDb::Statement insertGroup(m_db, groupSql);
    SqliteDb::Statement insertLine(m_db, "insert into upload_line (upload_id, line_no, tag, line) values (?,?,?,?)");
    ok = ok && insertGroup.isValid() && insertLine.isValid();
    std::int64_t lineNo = 0;
    // A group's lines, kept until its statement ran (a source's line is
    // only valid until its next one).
    std::vector<std::string> group(LinesPerInsert);
    std::size_t inGroup = 0;
    auto bindLine = [&](SqliteDb::Statement& statement, int first, std::string_view text) {
        statement.bind(first, id);
        statement.bind(first + 1, ++lineNo);
        statement.bind(first + 2, text.substr(0, text.find('\t')));
        statement.bind(first + 3, text);
    };
    std::string_view line;
    while (ok && nextLine(line)) {
        group[inGroup++].assign(line);
        if (inGroup == LinesPerInsert) {
            for (std::size_t k = 0; k < LinesPerInsert; ++k)
                bindLine(insertGroup, int(4 * k + 1), group[k]);
            ok = insertGroup.run();
            inGroup = 0;
        }
    }
    for (std::size_t k = 0; ok && k < inGroup; ++k) {
        bindLine(insertLine, 1, group[k]);
        ok = insertLine.run();
    }
    const std::optional<std::int64_t> bytes = ok ? byteCount() : std::nullopt;
    ok = bytes && m_db.exec("update upload set byte_count = ?, line_count = ? where id = ?", {*bytes, lineNo, id});
    if (!ok) {
        m_db.exec("rollback");
        return 0;
    }
    // The commit of a large file would fold the whole log into the file
    // before the reply (SQLite checkpoints at the commit that passes its
    // limit): that is left to the checkpoint thread.
    m_db.exec("pragma wal_autocheckpoint=0");
    const bool committed = m_db.exec("commit");
    m_db.exec("pragma wal_autocheckpoint=1000");
    if (committed)
        requestCheckpoint();
    return committed ? id : 0;
}

std::vector<StoredUpload> ServerStore::uploads()
{
    std::vector<StoredUpload> out;
    for (const auto& row : m_db.query("select id, device, log_class, file_name, byte_count, line_count, received_at "
                                      "from upload order by id")) {
        StoredUpload u;
        u.id = toInt(row[0]);
        u.device = row[1];
        u.logClass = row[2];
        u.fileName = row[3];
        u.byteCount = toInt(row[4]);
        u.lineCount = toInt(row[5]);
        u.receivedAt = row[6];
        out.push_back(std::move(u));
    }
    return out;
}

static std::vector<StoredLine> toLines(const std::vector<SqlRow>& rows)
{
    std::vector<StoredLine> out;
    for (const auto& row : rows)
        out.push_back({toInt(row[0]), toInt(row[1]), row[2], row[3]});
    return out;
}

std::vector<StoredLine> ServerStore::linesWithTag(const std::string& tag)
{
    return toLines(m_db.query("select upload_id, line_no, tag, line from upload_line where tag = ? order by id", {tag}));
}

std::vector<StoredLine> ServerStore::linesOfUpload(std::int64_t uploadId)
{
    return toLines(
        m_db.query("select upload_id, line_no, tag, line from upload_line where upload_id = ? order by line_no", {uploadId}));
}

std::vector<StoredLine> ServerStore::linesOfUploadWithTag(std::int64_t uploadId, const std::string& tag)
{
    return toLines(m_db.query(
        "select upload_id, line_no, tag, line from upload_line where upload_id = ? and tag = ? order by line_no",
        {uploadId, tag}));
}

std::int64_t ServerStore::addSnapshot(const StoredSnapshot& s)
{
    std::int64_t id = 0;
    m_db.exec("insert into snapshot (upload_id, device, plan_name, plan_time, plan_position, point_name, shot_time, "
              "imei, imsi, ncode, bid, ci, lenbid, cell, longitude, latitude, image_file) "
              "values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
              {s.uploadId, s.device, s.planName, s.planTime, s.planPosition, s.pointName, s.shotTime, s.imei, s.imsi,
               s.ncode, s.bid, s.ci, s.lenbid, s.cell, s.longitude, s.latitude, s.imageFile},
              &id);
    return id;
}

std::vector<StoredSnapshot> ServerStore::snapshotsMatching(const std::string& planNamePart)
{
    std::vector<StoredSnapshot> out;
    // instr() rather than like: the plan name may hold % or _.
    const auto rows = m_db.query(
        "select id, upload_id, device, plan_name, plan_time, plan_position, point_name, shot_time, imei, imsi, "
        "ncode, bid, ci, lenbid, cell, longitude, latitude, image_file from snapshot "
        "where ? = '' or instr(plan_name, ?) > 0 order by id",
        {planNamePart, planNamePart});
    for (const auto& row : rows) {
        StoredSnapshot s;
        s.id = toInt(row[0]);
        s.uploadId = toInt(row[1]);
        s.device = row[2];
        s.planName = row[3];
        s.planTime = row[4];
        s.planPosition = row[5];
        s.pointName = row[6];
        s.shotTime = row[7];
        s.imei = row[8];
        s.imsi = row[9];
        s.ncode = row[10];
        s.bid = row[11];
        s.ci = row[12];
        s.lenbid = row[13];
        s.cell = row[14];
        s.longitude = row[15];
        s.latitude = row[16];
        s.imageFile = row[17];
        out.push_back(std::move(s));
    }
    return out;
}

std::int64_t ServerStore::addImage(const std::string& kind, const std::string& device, const std::string& file,
                                   std::int64_t byteCount)
{
    std::int64_t id = 0;
    m_db.exec("insert into image (kind, device, file_name, byte_count, received_at) values (?,?,?,?,?)",
              {kind, device, file, byteCount, now()}, &id);
    return id;
}

std::int64_t ServerStore::addFeedback(const StoredFeedback& f)
{
    std::int64_t id = 0;
    m_db.exec("insert into feedback (appkey, phone, device, content, type, gender, age_group, body, received_at) "
              "values (?,?,?,?,?,?,?,?,?)",
              {f.appkey, f.phone, f.device, f.content, f.type, f.gender, f.ageGroup, f.body, now()}, &id);
    return id;
}

std::vector<StoredFeedback> ServerStore::feedback()
{
    std::vector<StoredFeedback> out;
    for (const auto& row : m_db.query("select id, appkey, phone, device, content, type, gender, age_group, body, "
                                      "received_at from feedback order by id")) {
        StoredFeedback f;
        f.id = toInt(row[0]);
        f.appkey = row[1];
        f.phone = row[2];
        f.device = row[3];
        f.content = row[4];
        f.type = row[5];
        f.gender = row[6];
        f.ageGroup = row[7];
        f.body = row[8];
        f.receivedAt = row[9];
        out.push_back(std::move(f));
    }
    return out;
}

std::int64_t ServerStore::imageCount(const std::string& kind)
{
    const auto rows = m_db.query("select count(*) from image where kind = ?", {kind});
    return rows.empty() ? 0 : toInt(rows[0][0]);
}

bool ServerStore::replaceCells(const std::string& fileName, const std::vector<BaseStationCell>& cells)
{
    const auto& names = baseStationAttributes();
    std::string insert = "insert into bs_cell (file_name";
    std::string marks = "?";
    for (const auto& name : names) {
        insert += ", " + name;
        marks += ",?";
    }
    insert += ") values (" + marks + ")";

    auto guard = m_db.lock();
    if (!m_db.exec("begin"))
        return false;
    bool ok = m_db.exec("delete from bs_cell where file_name = ?", {fileName});
    for (const auto& cell : cells) {
        if (!ok)
            break;
        std::vector<SqlParam> params{fileName};
        for (const auto& name : names) {
            const auto it = cell.find(name);
            params.emplace_back(it == cell.end() ? std::string() : it->second);
        }
        ok = m_db.exec(insert, params);
    }
    if (!ok) {
        m_db.exec("rollback");
        return false;
    }
    return m_db.exec("commit");
}

std::optional<BaseStationCell> ServerStore::findCell(const std::map<std::string, std::string>& match)
{
    const auto& names = baseStationAttributes();
    std::string sql = "select ";
    for (std::size_t i = 0; i < names.size(); ++i)
        sql += (i ? ", " : "") + names[i];
    sql += " from bs_cell where 1";
    std::vector<SqlParam> params;
    for (const auto& [name, value] : match) {
        bool known = false;
        for (const auto& n : names)
            known = known || n == name;
        if (!known)
            return std::nullopt; // never paste an unknown name into the statement
        sql += " and " + name + " = ?";
        params.emplace_back(value);
    }
    sql += " order by id limit 1";
    const auto rows = m_db.query(sql, params);
    if (rows.empty())
        return std::nullopt;
    BaseStationCell cell;
    for (std::size_t i = 0; i < names.size(); ++i)
        cell[names[i]] = rows[0][i];
    return cell;
}

std::vector<std::string> ServerStore::cityIds()
{
    std::vector<std::string> out;
    for (const auto& row : m_db.query("select distinct CITY_ID from bs_cell order by CITY_ID"))
        out.push_back(row[0]);
    return out;
}

} // namespace plenvix::server
