// Reading TB_SOUND_PATH rows.
#include "db/TBSOUNDPATH.h"

TBSOUNDPATH::TBSOUNDPATH() : SP_TABLE("TB_SOUND_PATH") {}

TBSOUNDPATH::~TBSOUNDPATH() = default;

void TBSOUNDPATH::getData(MYSQL_RES* mRS)
{
    fillColumns(mRS, SP_TABLE,
                {{"SP_NO", &SP_NO}, {"SP_FLAG", &SP_FLAG}, {"SP_PATH", &SP_PATH}, {"SP_TIME", &SP_TIME}}, true);
}
