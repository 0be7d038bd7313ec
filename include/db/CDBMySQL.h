// One connection to the server's MySQL database: text statements run under the
// connection's mutex, and a failed one is tried again after reconnecting, three tries in all.
#pragma once

#include <atomic>
#include <mysql.h>
#include <mutex>
#include <pthread.h>
#include <string>

class CConfiguration;

typedef struct _MYSQL_INFO {
    std::string s_ip;
    int n_port = 0;
    std::string s_name;
    std::string s_id;
    std::string s_pw;
    // Seconds a connection attempt, and each read or write of a statement, may wait.
    int n_connect_timeout = 5;
    int n_statement_timeout = 5;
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

    // From any thread: a statement waiting for the database fails at once, and no later
    // statement or connection is tried; the server is stopping.
    void fnCancel();

    bool b_set;
    pthread_mutex_t m_mutex;
    MYSQL_INFO conn_info;
    MYSQL* mConnection;
    MYSQL conn;

private:
    // Between the tries of a statement, under m_mutex.
    void reconnect();

    // Guards n_socket between its closing and fnCancel from another thread.
    std::mutex m_cancel;
    int n_socket = -1;
    std::atomic<bool> b_cancelled{false};
};
