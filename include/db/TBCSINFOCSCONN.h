// Row of TB_CS_INFO_CSCONN: a client connection and the state of its work.
#pragma once

#include "db/TBMYSQL.h"

class TBCSINFOCSCONN : public TBMYSQL {
public:
    ~TBCSINFOCSCONN() override;

    void getData(MYSQL_RES* mRS);
    // INSERT of every column but SEQ that holds a value, escaped for db.
    std::string getInsertQuery(CDBMySQL& db);
    // UPDATE of the work-state columns that hold a value (and TC_REGDATE = NOW()) in the row
    // named by the key columns that hold one; empty when no key column does.
    std::string getUpdateQuery(CDBMySQL& db);

    std::string s_table = "TB_CS_INFO_CSCONN";
    std::string SEQ;
    std::string TC_ID;
    std::string TC_CLIENT;
    std::string TC_CLIENTVER;
    std::string TC_CLIENTSRC;
    std::string TC_SVR;
    std::string TC_WORKDATE;
    std::string TC_WORKTIME;
    std::string TC_WORKSTATUS;
    std::string TC_WORKTEXT;
    std::string TC_WORKMEDIA;
    std::string TC_MEDIATYPE;
    std::string TC_STARTTIME;
    std::string TC_ENDTIME;
    std::string TC_GAPTIME;

private:
    std::vector<Column> keyColumns();
    std::vector<Column> workColumns();
};
