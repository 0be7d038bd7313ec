// The server's MySQL connection. No automatic reconnection of the client library is used:
// the retry loops below close and reopen the connection themselves.
#include "db/CDBMySQL.h"

#include "CConfiguration.h"
#include "Jov.h"

#include <sys/socket.h>
#include <unistd.h>
#include <vector>

static const int kTries = 3;
static const useconds_t kRetryPauseMicros = 10;

CDBMySQL::CDBMySQL() : b_set(false), mConnection(nullptr)
{
    // Escaping before the first connection needs the client library's character sets.
    mysql_library_init(0, nullptr, nullptr);
    pthread_mutex_init(&m_mutex, nullptr);
}

CDBMySQL::~CDBMySQL()
{
    pthread_mutex_destroy(&m_mutex);
    fnDisConnection();
}

void CDBMySQL::fnSetConnectionInfo()
{
    fnSetConnectionInfo(Jov::conf());
}

void CDBMySQL::fnSetConnectionInfo(CConfiguration* p_conf)
{
    const stDB& db = p_conf->g_db;
    fnSetConnectionInfo(db.s_host, db.n_port, db.s_name, db.s_id, db.s_pw);
    conn_info.n_connect_timeout = db.n_connect_timeout;
    conn_info.n_statement_timeout = db.n_statement_timeout;
}

void CDBMySQL::fnSetConnectionInfo(std::string s_ip, int n_port, std::string s_name, std::string s_id,
                                   std::string s_pw)
{
    conn_info.s_ip = s_ip;
    conn_info.n_port = n_port;
    conn_info.s_name = s_name;
    conn_info.s_id = s_id;
    conn_info.s_pw = s_pw;
    b_set = true;
}

bool CDBMySQL::fnGetConnection()
{
    if (!b_set)
        fnSetConnectionInfo();
    if (mConnection || b_cancelled)
        return false;

    mysql_init(&conn);
    // A database that accepts connections but never answers would otherwise hold the caller
    // for as long as it hangs.
    const unsigned int n_connect = static_cast<unsigned int>(conn_info.n_connect_timeout);
    const unsigned int n_statement = static_cast<unsigned int>(conn_info.n_statement_timeout);
    mysql_options(&conn, MYSQL_OPT_CONNECT_TIMEOUT, &n_connect);
    mysql_options(&conn, MYSQL_OPT_READ_TIMEOUT, &n_statement);
    mysql_options(&conn, MYSQL_OPT_WRITE_TIMEOUT, &n_statement);
    mysql_options(&conn, MYSQL_SET_CHARSET_NAME, "utf8");
    if (!mysql_real_connect(&conn, conn_info.s_ip.c_str(), conn_info.s_id.c_str(), conn_info.s_pw.c_str(),
                            conn_info.s_name.c_str(), conn_info.n_port, nullptr, 0)) {
        jovprintf(ERROR, "CDBMySQL::fnGetConnection() - %s", mysql_error(&conn));
        // Frees what the options and the failed attempt allocated inside the record.
        mysql_close(&conn);
        return false;
    }
    mConnection = &conn;
    std::lock_guard<std::mutex> lock(m_cancel);
    n_socket = static_cast<int>(mysql_get_socket(&conn));
    // A cancel that came while this connection was being made must still end it.
    if (b_cancelled)
        shutdown(n_socket, SHUT_RDWR);
    return true;
}

void CDBMySQL::fnCancel()
{
    std::lock_guard<std::mutex> lock(m_cancel);
    b_cancelled = true;
    if (n_socket >= 0)
        shutdown(n_socket, SHUT_RDWR);
}

bool CDBMySQL::fnDisConnection()
{
    if (!mConnection)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_cancel);
        n_socket = -1;
    }
    mysql_close(mConnection);
    mConnection = nullptr;
    jovprintf(INFO, "CDBMySQL::fnDisConnection() - OK !");
    return true;
}

void CDBMySQL::reconnect()
{
    fnDisConnection();
    usleep(kRetryPauseMicros);
    fnGetConnection();
    usleep(kRetryPauseMicros);
}

MYSQL_RES* CDBMySQL::fnGetResultSet(std::string s_query)
{
    pthread_mutex_lock(&m_mutex);
    MYSQL_RES* mRS = nullptr;
    for (int n_try = 0; mConnection && n_try < kTries && !b_cancelled; ++n_try) {
        if (mysql_query(mConnection, s_query.c_str()) != 0) {
            jovprintf(ERROR, "CDBMySQL::fnGetResultSet() - %s\n%s", mysql_error(mConnection), s_query.c_str());
            reconnect();
            continue;
        }
        jovprintf(INFO, "CDBMySQL::fnGetResultSet() - %s", s_query.c_str());
        mRS = mysql_store_result(mConnection);
        if (!mRS)
            jovprintf(ERROR, "CDBMySQL::fnGetResultSet() - Empty Result Set .. \n(%s)%s", mysql_error(mConnection),
                      s_query.c_str());
        break;
    }
    pthread_mutex_unlock(&m_mutex);
    return mRS;
}

bool CDBMySQL::fnExeQuery(std::string s_query)
{
    pthread_mutex_lock(&m_mutex);
    bool b_done = false;
    for (int n_left = kTries; n_left > 0 && !b_cancelled; --n_left) {
        // A connection lost earlier counts as a failed try, so the statement reconnects.
        if (mConnection && mysql_query(mConnection, s_query.c_str()) == 0) {
            jovprintf(INFO, "CDBMySQL::fnExeQuery() - %s", s_query.c_str());
            // Drain a result the statement may have produced so the connection stays usable.
            if (MYSQL_RES* mRS = mysql_store_result(mConnection))
                mysql_free_result(mRS);
            b_done = true;
            break;
        }
        jovprintf(ERROR, "CDBMySQL::fnExeQuery() - Error(%s)\n(%d)%s",
                  mConnection ? mysql_error(mConnection) : "not connected", n_left, s_query.c_str());
        reconnect();
    }
    pthread_mutex_unlock(&m_mutex);
    return b_done;
}

long CDBMySQL::fnGetRows(MYSQL_RES* mRS)
{
    return static_cast<long>(mysql_num_rows(mRS));
}

int CDBMySQL::fnGetCols(MYSQL_RES* mRS)
{
    return static_cast<int>(mysql_num_fields(mRS));
}

MYSQL_FIELD* CDBMySQL::fnGetFields(MYSQL_RES* mRS)
{
    return mysql_fetch_fields(mRS);
}

std::string CDBMySQL::fnEscape(const std::string& s_value)
{
    std::vector<char> out(2 * s_value.size() + 1);
    unsigned long n;
    // Another thread may be reconnecting this connection inside a statement.
    pthread_mutex_lock(&m_mutex);
    // Without a connection the escape follows utf8, the character set every connection
    // of this class is opened with.
    if (mConnection)
        n = mysql_real_escape_string(mConnection, out.data(), s_value.data(), s_value.size());
    else
        n = mysql_escape_string(out.data(), s_value.data(), s_value.size());
    pthread_mutex_unlock(&m_mutex);
    return std::string(out.data(), n);
}
