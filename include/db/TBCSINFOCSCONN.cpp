// Reading and writing TB_CS_INFO_CSCONN rows.
#include "db/TBCSINFOCSCONN.h"

#include "db/CDBMySQL.h"

TBCSINFOCSCONN::~TBCSINFOCSCONN() = default;

std::vector<TBMYSQL::Column> TBCSINFOCSCONN::keyColumns()
{
    return {{"TC_ID", &TC_ID},
            {"TC_CLIENT", &TC_CLIENT},
            {"TC_CLIENTVER", &TC_CLIENTVER},
            {"TC_CLIENTSRC", &TC_CLIENTSRC},
            {"TC_SVR", &TC_SVR},
            {"TC_WORKDATE", &TC_WORKDATE},
            {"TC_WORKTIME", &TC_WORKTIME}};
}

std::vector<TBMYSQL::Column> TBCSINFOCSCONN::workColumns()
{
    return {{"TC_WORKSTATUS", &TC_WORKSTATUS},
            {"TC_WORKTEXT", &TC_WORKTEXT},
            {"TC_WORKMEDIA", &TC_WORKMEDIA},
            {"TC_MEDIATYPE", &TC_MEDIATYPE},
            {"TC_STARTTIME", &TC_STARTTIME},
            {"TC_ENDTIME", &TC_ENDTIME},
            {"TC_GAPTIME", &TC_GAPTIME}};
}

void TBCSINFOCSCONN::getData(MYSQL_RES* mRS)
{
    std::vector<Column> columns = keyColumns();
    std::vector<Column> work = workColumns();
    columns.insert(columns.begin(), {"SEQ", &SEQ});
    columns.insert(columns.end(), work.begin(), work.end());
    fillColumns(mRS, s_table, columns, false);
}

std::string TBCSINFOCSCONN::getInsertQuery(CDBMySQL& db)
{
    std::vector<Column> columns = keyColumns();
    std::vector<Column> work = workColumns();
    columns.insert(columns.end(), work.begin(), work.end());
    return insertQuery(db, s_table, columns);
}

std::string TBCSINFOCSCONN::getUpdateQuery(CDBMySQL& db)
{
    std::string s_set;
    for (const Column& column : workColumns()) {
        if (column.value->empty())
            continue;
        s_set += (s_set.empty() ? " " : " ,  ") + std::string(column.name) + " = " +
                 str(db.fnEscape(*column.value), 0);
    }
    s_set += (s_set.empty() ? " " : " ,  ") + std::string("TC_REGDATE = NOW()");

    std::string s_where;
    for (const Column& column : keyColumns()) {
        if (!column.value->empty())
            s_where += " AND " + std::string(column.name) + " = " + str(db.fnEscape(*column.value), 0);
    }

    std::string s_query;
    if (!s_where.empty())
        s_query = " UPDATE " + s_table + " SET " + s_set + " WHERE (1=1) " + s_where + " ; ";
    return showQuery(s_query);
}
