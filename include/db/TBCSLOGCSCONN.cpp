// Reading and writing TB_CS_LOG_CSCONN rows.
#include "db/TBCSLOGCSCONN.h"

TBCSLOGCSCONN::~TBCSLOGCSCONN() = default;

std::vector<TBMYSQL::Column> TBCSLOGCSCONN::columns()
{
    return {{"TC_SEQ", &TC_SEQ},
            {"TC_ID", &TC_ID},
            {"TC_SVR", &TC_SVR},
            {"TC_CLIENTSRC", &TC_CLIENTSRC},
            {"TC_RSTATUS", &TC_RSTATUS},
            {"TC_CURRENTTIME", &TC_CURRENTTIME},
            {"TC_CHANNEL", &TC_CHANNEL},
            {"TC_STT_START", &TC_STT_START},
            {"TC_STT_END", &TC_STT_END},
            {"TC_STT_GAP", &TC_STT_GAP},
            {"TC_STT_RATIO", &TC_STT_RATIO},
            {"TC_STT_RESULT", &TC_STT_RESULT}};
}

void TBCSLOGCSCONN::getData(MYSQL_RES* mRS)
{
    fillColumns(mRS, s_table, columns(), false);
}

std::string TBCSLOGCSCONN::getInsertQuery(CDBMySQL& db)
{
    return insertQuery(db, s_table, columns());
}
