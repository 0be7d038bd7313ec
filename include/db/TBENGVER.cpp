// Reading TB_ENG_VER rows.
#include "db/TBENGVER.h"

TBENGVER::~TBENGVER() = default;

void TBENGVER::getData(MYSQL_RES* mRS)
{
    fillColumns(mRS, e_table,
                {{"E_VERSION", &e_version},
                 {"E_FILE_PATH", &e_file_path},
                 {"E_STATE", &e_state},
                 {"E_USEYN", &e_use_yn},
                 {"E_TIME", &e_time}},
                true);
}

std::string TBENGVER::getInsertQuery()
{
    return "";
}
