// Row of TB_SOUND_PATH, the stored recordings; built apart from the server as an object
// module of its own. The query and its result set belong to the caller.
#pragma once

#include "db/TBMYSQL.h"

class TBSOUNDPATH : public TBMYSQL {
public:
    TBSOUNDPATH();
    ~TBSOUNDPATH() override;

    // Reports several rows and unknown columns; the last row's values remain.
    void getData(MYSQL_RES* mRS);

    std::string SP_TABLE;
    std::string SP_NO;
    std::string SP_FLAG;
    std::string SP_PATH;
    std::string SP_TIME;
};
