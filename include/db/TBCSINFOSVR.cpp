// Reading TB_CS_INFO_SVR rows.
#include "db/TBCSINFOSVR.h"

TBCSINFOSVR::~TBCSINFOSVR() = default;

void TBCSINFOSVR::getData(MYSQL_RES* mRS)
{
    fillColumns(mRS, s_table,
                {{"SEQ", &SEQ},
                 {"TC_SVRNICK", &TC_SVRNICK},
                 {"TC_SVRIP", &TC_SVRIP},
                 {"TC_SVRPORT", &TC_SVRPORT},
                 {"TC_SVRCHANNEL", &TC_SVRCHANNEL},
                 {"TC_SVRGROUP", &TC_SVRGROUP}},
                false);
}

std::string TBCSINFOSVR::getInsertQuery()
{
    return showQuery("");
}
