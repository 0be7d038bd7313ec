// Base of the table row classes: result-set counts, SQL literals, and the copy of a result
// set's columns into the row members of the same names.
#pragma once

#include <mysql.h>
#include <string>
#include <vector>

class CDBMySQL;

class TBMYSQL {
public:
    virtual ~TBMYSQL();

    int getRows(MYSQL_RES* mRS);
    int getCols(MYSQL_RES* mRS);
    // The value as it is (a number) or between single quotes, after ", " when n_comma > 0.
    // Neither escapes: callers pass values escaped for their connection (CDBMySQL::fnEscape).
    std::string num(std::string s_input, int n_comma);
    std::string str(std::string s_input, int n_comma);

protected:
    struct Column {
        const char* name;
        std::string* value;
    };

    // Every row overwrites the members, so the last row's values remain; an SQL NULL is the
    // text "NULL". b_report prints the multiple-rows line and a Skip Field line per column
    // that no member takes.
    void fillColumns(MYSQL_RES* mRS, const std::string& s_table, const std::vector<Column>& columns,
                     bool b_report);
    // INSERT of the columns that hold a value, each escaped for db; empty when none does.
    std::string insertQuery(CDBMySQL& db, const std::string& s_table, const std::vector<Column>& columns);
    // Prints the statement built (also an empty one) and returns it.
    static std::string showQuery(const std::string& s_query);
};
