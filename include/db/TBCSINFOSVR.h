// Row of TB_CS_INFO_SVR: a recognition server as the clients know it.
#pragma once

#include "db/TBMYSQL.h"

class TBCSINFOSVR : public TBMYSQL {
public:
    ~TBCSINFOSVR() override;

    void getData(MYSQL_RES* mRS);
    // Names no column, so the statement is always empty (and shown as such).
    std::string getInsertQuery();

    std::string s_table = "TB_CS_INFO_SVR";
    std::string SEQ;
    std::string TC_SVRNICK;
    std::string TC_SVRIP;
    std::string TC_SVRPORT;
    std::string TC_SVRCHANNEL;
    std::string TC_SVRGROUP;
};
