#include "TestDatabase.h"
#include "db/TBSOUNDPATH.h"

namespace {

// Runs the query on the shared server and reads its result into row; returns what it printed.
std::string readInto(TBSOUNDPATH& row, const std::string& query)
{
    CDBMySQL db;
    DbServer::shared().connectInfo(db);
    EXPECT_TRUE(db.fnGetConnection());
    MYSQL_RES* mRS = db.fnGetResultSet(query);
    EXPECT_NE(mRS, nullptr) << query;
    if (!mRS)
        return "";
    testing::internal::CaptureStdout();
    row.getData(mRS);
    std::string out = testing::internal::GetCapturedStdout();
    mysql_free_result(mRS);
    return out;
}

void expectRow(const TBSOUNDPATH& row, const char* no, const char* flag, const char* path, const char* time)
{
    EXPECT_EQ(row.SP_NO, no);
    EXPECT_EQ(row.SP_FLAG, flag);
    EXPECT_EQ(row.SP_PATH, path);
    EXPECT_EQ(row.SP_TIME, time);
}

class SoundPathTable : public testing::Test {
protected:
    SoundPathTable()
    {
        CDBMySQL db;
        DbServer::shared().connectInfo(db);
        EXPECT_TRUE(db.fnGetConnection());
        EXPECT_TRUE(db.fnExeQuery("DELETE FROM TB_SOUND_PATH"));
        EXPECT_TRUE(db.fnExeQuery("INSERT INTO TB_SOUND_PATH (SP_NO, SP_FLAG, SP_PATH, SP_TIME) VALUES "
                                  "(7, 'pcm', '/rec/20261212143000123.pcm', '2026-12-12 14:30:00'), "
                                  "(8, 'wav', NULL, '2026-12-12 14:31:00')"));
    }
    LogCapture log;
};

}  // namespace

TEST_F(SoundPathTable, StartsWithTheTableNameOnly)
{
    TBSOUNDPATH row;
    EXPECT_EQ(row.SP_TABLE, "TB_SOUND_PATH");
    EXPECT_EQ(row.SP_NO + row.SP_FLAG + row.SP_PATH + row.SP_TIME, "");
}

TEST_F(SoundPathTable, OneRowFillsEveryColumn)
{
    TBSOUNDPATH row;
    EXPECT_EQ(readInto(row, "SELECT * FROM TB_SOUND_PATH WHERE SP_NO = 7"), "\n");
    expectRow(row, "7", "pcm", "/rec/20261212143000123.pcm", "2026-12-12 14:30:00");
    EXPECT_EQ(row.SP_TABLE, "TB_SOUND_PATH");
}

// Several rows are reported and the last one stays; SQL NULL is kept as its text, a name
// with blanks around it still matches and an unknown column is reported with its value.
TEST_F(SoundPathTable, SeveralRowsLeaveTheLastOneAndOddColumnsAreReported)
{
    TBSOUNDPATH row;
    std::string out = readInto(row, "SELECT SP_NO, SP_FLAG AS `SP_FLAG \t`, SP_PATH, SP_TIME, 'x' AS EXTRA "
                                    "FROM TB_SOUND_PATH ORDER BY SP_NO");
    EXPECT_EQ(out, " = TB_SOUND_PATH - multiple-rows .. (2)\n"
                   " = TB_SOUND_PATH - Skip Field 'EXTRA = x'\n"
                   " = TB_SOUND_PATH - Skip Field 'EXTRA = x'\n"
                   "\n");
    expectRow(row, "8", "wav", "NULL", "2026-12-12 14:31:00");
}

TEST_F(SoundPathTable, NoRowKeepsThePreviousValues)
{
    TBSOUNDPATH row;
    readInto(row, "SELECT * FROM TB_SOUND_PATH WHERE SP_NO = 7");
    EXPECT_EQ(readInto(row, "SELECT * FROM TB_SOUND_PATH WHERE SP_NO = 0"), "\n");
    expectRow(row, "7", "pcm", "/rec/20261212143000123.pcm", "2026-12-12 14:30:00");
}
