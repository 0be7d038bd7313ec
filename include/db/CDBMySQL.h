// One connection to the server's MySQL database: text statements run under the
// connection's mutex, and a failed one is tried again after reconnecting, three tries in all.
#pragma once

#include <mysql.h>
#include <pthread.h>
#include <string>

class CConfiguration;

typedef struct _MYSQL_INFO {
    std::string s_ip;
    int n_port = 0;
    std::string s_name;
    std::string s_id;
    std::string s_pw;
} MYSQL_INFO;

class CDBMySQL {
public:
    CDBMySQL();
    ~CDBMySQL();
    CDBMySQL(const CDBMySQL&) = delete;
    CDBMySQL& operator=(const CDBMySQL&) = delete;

    // Connection data from the DB group of the process-wide settings, of given settings, or
    // given directly.
    void fnSetConnectionInfo();
    void fnSetConnectionInfo(CConfiguration* p_conf);
    void fnSetConnectionInfo(std::string s_ip, int n_port, std::string s_name, std::string s_id,
                             std::string s_pw);

    // True only when this call made a new connection.
    bool fnGetConnection();
    bool fnDisConnection();

    // The stored result set of a statement that returns rows, or null; the caller frees it
    // with mysql_free_result.
    MYSQL_RES* fnGetResultSet(std::string s_query);
    bool fnExeQuery(std::string s_query);

    long fnGetRows(MYSQL_RES* mRS);
    int fnGetCols(MYSQL_RES* mRS);
    MYSQL_FIELD* fnGetFields(MYSQL_RES* mRS);

    // The value made safe to stand between single quotes in a statement of this connection.
    std::string fnEscape(const std::string& s_value);

    bool b_set;
    pthread_mutex_t m_mutex;
    MYSQL_INFO conn_info;
    MYSQL* mConnection;
    MYSQL conn;

private:
    // Between the tries of a statement, under m_mutex.
    void reconnect();
};
