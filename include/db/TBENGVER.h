// Row of TB_ENG_VER: the engine version and model directory the server may take over.
#pragma once

#include "db/TBMYSQL.h"

class TBENGVER : public TBMYSQL {
public:
    ~TBENGVER() override;

    // Reports several rows and unknown columns; the last row's values remain.
    void getData(MYSQL_RES* mRS);
    // The server never writes this table.
    std::string getInsertQuery();

    std::string e_table = "TB_ENG_VER";
    std::string e_version;
    std::string e_file_path;
    std::string e_state;
    std::string e_use_yn;
    std::string e_time;
};
