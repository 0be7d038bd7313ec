// Row of TB_CS_LOG_CSCONN: one recognition of a client connection.
#pragma once

#include "db/TBMYSQL.h"

class TBCSLOGCSCONN : public TBMYSQL {
public:
    ~TBCSLOGCSCONN() override;

    void getData(MYSQL_RES* mRS);
    // INSERT of every column that holds a value, escaped for db.
    std::string getInsertQuery(CDBMySQL& db);

    std::string s_table = "TB_CS_LOG_CSCONN";
    std::string TC_SEQ;
    std::string TC_ID;
    std::string TC_SVR;
    std::string TC_CLIENTSRC;
    std::string TC_RSTATUS;
    std::string TC_CURRENTTIME;
    std::string TC_CHANNEL;
    std::string TC_STT_START;
    std::string TC_STT_END;
    std::string TC_STT_GAP;
    std::string TC_STT_RATIO;
    std::string TC_STT_RESULT;

private:
    std::vector<Column> columns();
};
