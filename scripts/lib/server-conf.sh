# The settings of a server the scripts run, sourced by scripts/demo and the full-house benchmark:
# its folders in a scratch folder, its model root, its private database.

# server_conf WORK MODEL CHANNEL DB WAV DEBUG: writes WORK/tovan_mwrt.conf (mode 0600, it holds the
# database's password) for a server working in WORK, with the models root MODEL's parent folder
# (the database's engine-version row names MODEL), CHANNEL calls at once on UDP ports 20000-20099,
# the private database in DB (scripts/db-server), WAV copies when WAV is yes, and the log level
# DEBUG of debug lines (0 none, 2 the log file).
server_conf() {
  local work=$1 model=$2 channel=$3 db=$4 wav=$5 debug=$6
  cat > "$work/tovan_mwrt.conf" <<CONF
# Settings of the speech-to-text server run by $(basename "$0").
WORK = $work/
MODULE = (
NAME = tovan_mwrt
ROOT = %WORK%
ALIVE_INTERVAL = 50
IP = 127.0.0.1
KEY = demo-module-key
MODE = 0
LOG_INFO = 2
LOG_DEBUG = $debug
LOG_ERROR = 2
)
VOREL = (
ROOT = $(dirname "$model")
TARGET = unset
GPU_YN = no
CHANNEL = $channel
)
DB = (
TYPE = mysql
HOST = 127.0.0.1
PORT = $(cat "$db/port")
NAME = $(cat "$db/database")
ID = $(cat "$db/user")
PW = $(cat "$db/password")
LOG_INFO = 1
LOG_DEBUG = 1
LOG_ERROR = 1
)
RECORD = (
TXT_USE_YN = no
TXT_REMOVE_YN = no
TXT_REMOVE_AFTER = 0
TXT_PATH = %WORK%record/
PCM_USE_YN = yes
PCM_REMOVE_YN = no
PCM_REMOVE_AFTER = 0
PCM_PATH = %WORK%record/
WAV_USE_YN = $wav
WAV_REMOVE_YN = no
WAV_REMOVE_AFTER = 0
WAV_PATH = %WORK%record/
MP3_USE_YN = no
MP3_REMOVE_YN = no
MP3_REMOVE_AFTER = 0
MP3_PATH = %WORK%record/
)
TCPIP = (
TCP_PORT = 12345
UDP_PORT_START = 20000
UDP_PORT_END = 20099
SERVER_IP = 127.0.0.1
)
CONF
  chmod 600 "$work/tovan_mwrt.conf"
}

# engine_row DB MODEL: the engine-version row that names the model directory MODEL, and the
# heartbeat's row, in the private database in DB.
engine_row() {
  local db=$1 model=$2
  mariadb --no-defaults --socket="$db/socket.sock" --user="$(id -un)" "$(cat "$db/database")" <<SQL
INSERT INTO TB_ENG_VER (E_VERSION, E_FILE_PATH, E_STATE, E_USEYN) VALUES ('1.0.0', '$(basename "$model")', 'ready', 1);
INSERT INTO TB_SVR_CON (SC_SVR, SC_STATUS, SC_USEYN) VALUES ('demo', 0, 1);
SQL
}
