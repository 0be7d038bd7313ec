#include "TestDatabase.h"
#include "db/TBCSINFOCSCONN.h"
#include "db/TBCSINFOSVR.h"
#include "db/TBCSLOGCSCONN.h"
#include "db/TBENGVER.h"

#include <functional>
#include <utility>
#include <vector>

namespace {

class Connected {
public:
    Connected()
    {
        DbServer::shared().connectInfo(db);
        EXPECT_TRUE(db.fnGetConnection());
    }
    LogCapture log;
    CDBMySQL db;
};

// Runs the query and hands its result set to fill; stdout of fill is returned.
std::string readInto(CDBMySQL& db, const std::string& query, const std::function<void(MYSQL_RES*)>& fill)
{
    MYSQL_RES* mRS = db.fnGetResultSet(query);
    EXPECT_NE(mRS, nullptr) << query;
    if (!mRS)
        return "";
    testing::internal::CaptureStdout();
    fill(mRS);
    std::string out = testing::internal::GetCapturedStdout();
    mysql_free_result(mRS);
    return out;
}

// Runs a builder and returns its statement and what it printed.
std::pair<std::string, std::string> built(const std::function<std::string()>& builder)
{
    testing::internal::CaptureStdout();
    std::string query = builder();
    return {query, testing::internal::GetCapturedStdout()};
}

using Members = std::vector<std::pair<const char*, std::string*>>;

// A result set whose columns carry the names of the members, each with its own value.
void expectEveryColumnFilled(CDBMySQL& db, const Members& members, const std::function<void(MYSQL_RES*)>& fill)
{
    std::string query = "SELECT 'unknown' AS OTHER";
    for (auto& member : members)
        query += std::string(", '") + member.first + " value' AS `" + member.first + "`";
    readInto(db, query, fill);
    for (auto& member : members)
        EXPECT_EQ(*member.second, std::string(member.first) + " value");
}

const std::vector<std::string> kHostileValues = {
    "it's",
    "back\\slash",
    "tail\\",
    "'); DROP TABLE TB_CS_LOG_CSCONN; --",
    "\"double\" and `back` quotes",
    "line\nbreak\r\tand %_ wildcards",
    std::string("nul\0byte", 8),
    "\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4 '\xec\x9d\x8c\xec\x84\xb1'",
};

}  // namespace

TEST(TBENGVER, ReadsTheRowInUseAndReportsOddResults)
{
    Connected c;
    ASSERT_TRUE(c.db.fnExeQuery("INSERT INTO TB_ENG_VER (E_VERSION, E_FILE_PATH, E_STATE, E_USEYN) VALUES "
                                "('4.0.1', 'release2', 'ready', 1), ('3.9', 'old', 'rows', 0), "
                                "('3.9.1', NULL, 'rows', 0)"));

    // The server's own query.
    std::string query = std::string(" SELECT * ") + " FROM TB_ENG_VER " + " WHERE (1=1) " + " AND E_USEYN = 1 " +
                        " LIMIT 0, 1 " + " ; ";
    TBENGVER inUse;
    EXPECT_EQ(readInto(c.db, query, [&](MYSQL_RES* mRS) { inUse.getData(mRS); }), "\n");
    EXPECT_EQ(inUse.e_version, "4.0.1");
    EXPECT_EQ(inUse.e_file_path, "release2");
    EXPECT_EQ(inUse.e_state, "ready");
    EXPECT_EQ(inUse.e_use_yn, "1");
    EXPECT_EQ(inUse.e_time.size(), 19u);
    EXPECT_EQ(inUse.e_table, "TB_ENG_VER");

    // Two rows and an unknown column: the second row remains, NULL becomes its text.
    TBENGVER last;
    std::string out = readInto(c.db, "SELECT *, 'x' AS EXTRA FROM TB_ENG_VER WHERE E_STATE = 'rows' ORDER BY E_VERSION",
                               [&](MYSQL_RES* mRS) { last.getData(mRS); });
    EXPECT_EQ(out, " = TB_ENG_VER - multiple-rows .. (2)\n"
                   " = TB_ENG_VER - Skip Field 'EXTRA = x'\n"
                   " = TB_ENG_VER - Skip Field 'EXTRA = x'\n"
                   "\n");
    EXPECT_EQ(last.e_version, "3.9.1");
    EXPECT_EQ(last.e_file_path, "NULL");
    EXPECT_EQ(last.getInsertQuery(), "");
}

TEST(TBMYSQL, EveryRowClassFillsItsColumnsByName)
{
    Connected c;
    TBENGVER eng;
    expectEveryColumnFilled(c.db,
                            {{"E_VERSION", &eng.e_version}, {"E_FILE_PATH", &eng.e_file_path},
                             {"E_STATE", &eng.e_state}, {"E_USEYN", &eng.e_use_yn}, {"E_TIME", &eng.e_time}},
                            [&](MYSQL_RES* mRS) { eng.getData(mRS); });
    TBCSINFOCSCONN conn;
    expectEveryColumnFilled(
        c.db,
        {{"SEQ", &conn.SEQ}, {"TC_ID", &conn.TC_ID}, {"TC_CLIENT", &conn.TC_CLIENT},
         {"TC_CLIENTVER", &conn.TC_CLIENTVER}, {"TC_CLIENTSRC", &conn.TC_CLIENTSRC}, {"TC_SVR", &conn.TC_SVR},
         {"TC_WORKDATE", &conn.TC_WORKDATE}, {"TC_WORKTIME", &conn.TC_WORKTIME},
         {"TC_WORKSTATUS", &conn.TC_WORKSTATUS}, {"TC_WORKTEXT", &conn.TC_WORKTEXT},
         {"TC_WORKMEDIA", &conn.TC_WORKMEDIA}, {"TC_MEDIATYPE", &conn.TC_MEDIATYPE},
         {"TC_STARTTIME", &conn.TC_STARTTIME}, {"TC_ENDTIME", &conn.TC_ENDTIME}, {"TC_GAPTIME", &conn.TC_GAPTIME}},
        [&](MYSQL_RES* mRS) { conn.getData(mRS); });
    TBCSINFOSVR svr;
    expectEveryColumnFilled(c.db,
                            {{"SEQ", &svr.SEQ}, {"TC_SVRNICK", &svr.TC_SVRNICK}, {"TC_SVRIP", &svr.TC_SVRIP},
                             {"TC_SVRPORT", &svr.TC_SVRPORT}, {"TC_SVRCHANNEL", &svr.TC_SVRCHANNEL},
                             {"TC_SVRGROUP", &svr.TC_SVRGROUP}},
                            [&](MYSQL_RES* mRS) { svr.getData(mRS); });
    TBCSLOGCSCONN log;
    expectEveryColumnFilled(
        c.db,
        {{"TC_SEQ", &log.TC_SEQ}, {"TC_ID", &log.TC_ID}, {"TC_SVR", &log.TC_SVR},
         {"TC_CLIENTSRC", &log.TC_CLIENTSRC}, {"TC_RSTATUS", &log.TC_RSTATUS},
         {"TC_CURRENTTIME", &log.TC_CURRENTTIME}, {"TC_CHANNEL", &log.TC_CHANNEL},
         {"TC_STT_START", &log.TC_STT_START}, {"TC_STT_END", &log.TC_STT_END}, {"TC_STT_GAP", &log.TC_STT_GAP},
         {"TC_STT_RATIO", &log.TC_STT_RATIO}, {"TC_STT_RESULT", &log.TC_STT_RESULT}},
        [&](MYSQL_RES* mRS) { log.getData(mRS); });

    // Names are matched trimmed; other classes skip unknown columns silently.
    TBCSINFOSVR blanks;
    EXPECT_EQ(readInto(c.db, "SELECT 'n' AS ` TC_SVRNICK `, 'o' AS OTHER", [&](MYSQL_RES* mRS) { blanks.getData(mRS); }),
              "\n");
    EXPECT_EQ(blanks.TC_SVRNICK, "n");
}

TEST(TBMYSQL, LiteralsAndStatements)
{
    TBCSINFOSVR row;
    struct Case { std::string got, want; } literals[] = {
        {row.str("abc", 1), ", 'abc'"}, {row.str("abc", 0), "'abc'"}, {row.str("", -1), "''"},
        {row.num("12", 0), "12"},        {row.num("12", 2), ", 12"},
    };
    for (auto& literal : literals)
        EXPECT_EQ(literal.got, literal.want);

    CDBMySQL db;  // not connected: values are escaped for utf8
    EXPECT_EQ(built([&] { return row.getInsertQuery(); }), std::make_pair(std::string(), std::string(" . Q:\n\n")));

    TBCSINFOCSCONN conn;
    EXPECT_EQ(built([&] { return conn.getUpdateQuery(db); }).first, "");
    conn.TC_ID = "c1";
    conn.TC_WORKSTATUS = "busy";
    std::string update = " UPDATE TB_CS_INFO_CSCONN SET  TC_WORKSTATUS = 'busy' ,  TC_REGDATE = NOW() "
                         "WHERE (1=1)  AND TC_ID = 'c1' ; ";
    EXPECT_EQ(built([&] { return conn.getUpdateQuery(db); }), std::make_pair(update, " . Q:" + update + "\n\n"));
    conn.TC_WORKSTATUS.clear();
    conn.TC_SVR = "s'1";
    EXPECT_EQ(built([&] { return conn.getUpdateQuery(db); }).first,
              " UPDATE TB_CS_INFO_CSCONN SET  TC_REGDATE = NOW() WHERE (1=1)  AND TC_ID = 'c1' AND TC_SVR = 's\\'1' ; ");

    // The first column is empty: no comma leads either list.
    TBCSLOGCSCONN log;
    log.TC_ID = "id";
    log.TC_STT_RESULT = "text";
    EXPECT_EQ(built([&] { return log.getInsertQuery(db); }).first,
              " INSERT INTO TB_CS_LOG_CSCONN (  TC_ID ,TC_STT_RESULT  ) VALUES ('id', 'text' ) ; ");
    TBCSLOGCSCONN none;
    EXPECT_EQ(built([&] { return none.getInsertQuery(db); }), std::make_pair(std::string(), std::string(" . Q:\n\n")));
}

TEST(TBMYSQL, HostileValuesRoundTripThroughTheBuilders)
{
    Connected c;
    CDBMySQL offline;
    for (size_t i = 0; i < kHostileValues.size(); ++i) {
        const std::string& value = kHostileValues[i];
        EXPECT_EQ(offline.fnEscape(value), c.db.fnEscape(value));

        TBCSLOGCSCONN log;
        log.TC_ID = "round-trip-" + std::to_string(i);
        log.TC_CLIENTSRC = value;
        log.TC_STT_RESULT = value;
        ASSERT_TRUE(c.db.fnExeQuery(built([&] { return log.getInsertQuery(c.db); }).first));
        TBCSLOGCSCONN back;
        readInto(c.db, "SELECT * FROM TB_CS_LOG_CSCONN WHERE TC_ID = '" + log.TC_ID + "'",
                 [&](MYSQL_RES* mRS) { back.getData(mRS); });
        EXPECT_EQ(back.TC_STT_RESULT, value) << i;
        EXPECT_EQ(back.TC_CLIENTSRC, value) << i;
        EXPECT_NE(back.TC_SEQ, "");

        // The same value as a key and as work text of an update.
        TBCSINFOCSCONN conn;
        conn.TC_ID = value;
        conn.TC_SVR = "hostile-" + std::to_string(i);
        conn.TC_WORKSTATUS = "new";
        ASSERT_TRUE(c.db.fnExeQuery(built([&] { return conn.getInsertQuery(c.db); }).first));
        conn.TC_WORKSTATUS = "done";
        conn.TC_WORKTEXT = value;
        ASSERT_TRUE(c.db.fnExeQuery(built([&] { return conn.getUpdateQuery(c.db); }).first));
        TBCSINFOCSCONN stored;
        readInto(c.db, "SELECT * FROM TB_CS_INFO_CSCONN WHERE TC_SVR = '" + conn.TC_SVR + "'",
                 [&](MYSQL_RES* mRS) { stored.getData(mRS); });
        EXPECT_EQ(stored.TC_ID, value) << i;
        EXPECT_EQ(stored.TC_WORKSTATUS, "done") << i;
        EXPECT_EQ(stored.TC_WORKTEXT, value) << i;
    }
    MYSQL_RES* mRS = c.db.fnGetResultSet("SELECT COUNT(*) FROM TB_CS_LOG_CSCONN WHERE TC_ID LIKE 'round-trip-%'");
    ASSERT_NE(mRS, nullptr);
    EXPECT_STREQ(mysql_fetch_row(mRS)[0], std::to_string(kHostileValues.size()).c_str());
    mysql_free_result(mRS);
}
