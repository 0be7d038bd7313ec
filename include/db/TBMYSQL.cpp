// Shared steps of the table row classes.
#include "db/TBMYSQL.h"

#include "FN.h"
#include "db/CDBMySQL.h"

#include <cstdio>

TBMYSQL::~TBMYSQL() = default;

int TBMYSQL::getRows(MYSQL_RES* mRS)
{
    return static_cast<int>(mysql_num_rows(mRS));
}

int TBMYSQL::getCols(MYSQL_RES* mRS)
{
    return static_cast<int>(mysql_num_fields(mRS));
}

std::string TBMYSQL::num(std::string s_input, int n_comma)
{
    return (n_comma > 0 ? ", " : "") + s_input;
}

std::string TBMYSQL::str(std::string s_input, int n_comma)
{
    return (n_comma > 0 ? ", '" : "'") + s_input + "'";
}

void TBMYSQL::fillColumns(MYSQL_RES* mRS, const std::string& s_table, const std::vector<Column>& columns,
                          bool b_report)
{
    int n_rows = getRows(mRS);
    if (b_report && n_rows > 1)
        printf(" = %s - multiple-rows .. (%d)\n", s_table.c_str(), n_rows);

    int n_cols = getCols(mRS);
    MYSQL_FIELD* fields = mysql_fetch_fields(mRS);
    while (MYSQL_ROW row = mysql_fetch_row(mRS)) {
        unsigned long* lengths = mysql_fetch_lengths(mRS);
        for (int i = 0; i < n_cols; ++i) {
            std::string s_value = row[i] ? std::string(row[i], lengths[i]) : "NULL";
            bool b_known = false;
            for (const Column& column : columns) {
                if (FN::equal(fields[i].name, column.name)) {
                    *column.value = s_value;
                    b_known = true;
                    break;
                }
            }
            if (b_report && !b_known)
                printf(" = %s - Skip Field '%s = %s'\n", s_table.c_str(), fields[i].name, s_value.c_str());
        }
    }
    printf("\n");
}

std::string TBMYSQL::insertQuery(CDBMySQL& db, const std::string& s_table, const std::vector<Column>& columns)
{
    std::string s_columns;
    std::string s_values;
    for (const Column& column : columns) {
        if (column.value->empty())
            continue;
        // Commas only between the columns present: a leading one is a syntax error.
        int n_comma = s_columns.empty() ? 0 : 1;
        s_columns += (n_comma ? "," : " ") + std::string(column.name) + " ";
        s_values += str(db.fnEscape(*column.value), n_comma);
    }
    std::string s_query;
    if (!s_columns.empty())
        s_query = " INSERT INTO " + s_table + " ( " + s_columns + " ) VALUES (" + s_values + " ) ; ";
    return showQuery(s_query);
}

std::string TBMYSQL::showQuery(const std::string& s_query)
{
    printf(" . Q:%s\n\n", s_query.c_str());
    return s_query;
}
