#pragma once

#include "config/columndef.h"
#include "config/configworker.h"
#include "config/nameinfo.h"
#include "config/rate.h"
#include "config/replywait.h"
#include "config/usersettings.h"
#include "config/wordgroup.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QThread>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// The configuration store of a process: databases, global parameters, word
// groups, column model, the loaded users, the gold-rate workers and their
// cache. Built on the main thread; a failed start step leaves initialized
// false and throws nothing.
class Config {
public:
    explicit Config(bool serverMode);
    ~Config();
    Config(const Config &) = delete;
    Config &operator=(const Config &) = delete;

    // Start sequence steps.
    bool reinitialize();
    bool openDatabases();
    bool loadDictionary();
    bool loadParams();
    bool loadUsers();
    // A desktop whose last argument is --test sends to the integrator's
    // test account.
    bool startsInTestMode() const;
    void applyTestMode();
    bool startWorkers();

    // Tables of user.db and rate.db with their default rows.
    bool createParamsTable();
    bool createCaratsTable();
    bool createClistTable();
    bool createCurrencyTable();
    bool createUsersTable();
    bool createCustomersTable();
    bool createSendsTables();
    bool createSessionsTable();

    // Global parameters and word groups.
    // Store writes answer false on failure and say why in error when given.
    bool saveWordGroups(QString *error = nullptr);
    bool resetWordGroups(QString *error = nullptr);
    QString globalParam(const QString &key) const;

    // Users and theme.
    UserSettings *user(qint32 uid);
    UserSettings *loadUser(qint32 uid);
    bool loadAllUsers();
    bool reloadDefaultUser();
    bool saveUserSettings(qint32 uid, QString *error = nullptr);
    void applyTheme();
    void setTheme(const QString &name);

    // Carat table.
    QList<CaratConfig> loadCaratList();
    bool saveCarat(const CaratConfig &carat);
    QList<qint32> caratValues();
    void reloadCarats();
    qint32 addCarat(qint32 carat, const QString &cname, const QString &pname, const QString &lname,
                    qint32 cfnum, qint32 cfden, qint32 required, QString *error = nullptr);
    bool removeCarat(qint32 id, QString *error = nullptr);
    // Rows of user.db's carats; -1 when they cannot be counted (a missing
    // table counts 0).
    qint32 caratCount();
    // Enables the carats of a list from the clist rows of a uid; false when
    // the statement fails.
    bool applyCaratList(QList<CaratConfig> &carats, qint32 uid, QString *error = nullptr);

    // Gold rates: on the Config's own thread from its main worker, on any
    // other thread from that thread's ThreadStore (a short-lived one when
    // none is open there).
    Rate rate(const QByteArray &date);
    // On the Config's own thread: the rate of a day when rate() would give
    // it without the network, else nothing.
    std::optional<Rate> rateAtHand(const QByteArray &date);
    PriceBand priceBand(const QByteArray &date);
    // The user.db connection of the calling thread: userDb on the Config's
    // own thread, else that of the thread's ThreadStore.
    QSqlDatabase userDatabase();
    bool onOwnThread() const;
    // The newest rows of the currency table, at most limit, newest first.
    QJsonArray currencyJson(unsigned int limit);

    // Waits for a network reply in a local event loop (with a busy indicator
    // on the desktop's main thread). Null when the wait was cancelled.
    QNetworkReply *waitReply(QNetworkReply *reply, const QString &label, int minimumDuration,
                             int timeout);
    // Waits in the same way until done() holds (a request another caller
    // sent); false when cancelled or after timeout ms.
    bool waitFor(const std::function<bool()> &done, const QString &label, int minimumDuration,
                 int timeout);
    QNetworkAccessManager *networkManager() const;

    // Users and sessions. Tokens are kept only as hashes in sessions.sid;
    // the desktop's own token for its linked server is kept enciphered.
    // Null for an empty name or one with outer blanks, and for a name taken.
    UserSettings *createUser(const QString &name);
    bool userExists(const QString &name);
    // Whether an account other than exceptUid has this name in any letter
    // case.
    bool userNameTaken(const QString &name, int exceptUid = 0);
    UserSettings *authenticate(const QString &name, const QString &password);
    qint64 lastAccess(int uid);
    bool setLastAccess(int uid, qint64 msecsSinceEpoch);
    QString createSession(int uid);
    int validateSession(const QString &token);
    // The uid of a valid session, or 0, without touching it; on any thread
    // (through userDatabase).
    int sessionUser(const QString &token);
    bool touchSession(const QString &token);
    // Ends every session of uid except the one of keptToken.
    bool endOtherSessions(int uid, const QString &keptToken);
    UserSettings *userForToken(const QString &token);
    bool deleteExpiredSessions();
    bool serverLogin();
    void storeToken(QString token);

    // Scheme and host of the exchange's pages: the parameter "url.exchange",
    // else the exchange's own site.
    QString exchangeUrl() const;

    QStringList args;
    QList<ColumnDef> columns;
    QHash<QByteArray, NameInfo> dictionary;
    std::array<WordGroup, WordGroupCount> wordGroups;
    QString initialStyle;
    qint32 tableWidth = 0;
    UserSettings defaultUser;
    std::map<int, std::unique_ptr<UserSettings>> users;
    bool serverMode;
    bool desktopMode;
    bool testMode = false;
    QString serverUrl;
    QString token;
    QHash<QString, QString> params;
    bool initialized = false;
    // The key file (or parameter) whose key the stored passwords need and
    // which could not be read; set when the start failed for it.
    QString passKeyProblem;
    QSqlDatabase configDb;
    QSqlDatabase userDb;
    QSqlDatabase rateDb;
    ConfigWorker mainWorker;
    ConfigWorker threadWorker;
    QHash<QByteArray, Rate> rateCache;
    // A plain mutex, which the thread sanitizer sees through.
    std::mutex rateMutex;
    RateFetches rateFetches;
    QThread workerThread;
    // Time-out of every request of the store, in ms.
    std::atomic<int> requestTimeout = 10000;
    // How long a day whose lookup failed is not asked for again, in ms:
    // the parameter "rate.retry", else defaultRateRetryMs; 0 asks every time.
    std::atomic<int> rateRetryMs = defaultRateRetryMs;
    static constexpr int defaultRateRetryMs = 120000;
    static constexpr int maxRateRetryMs = 3600000;
    // Largest integrator answer or exchange page, in bytes: the parameter
    // "url.maxanswer", else the default.
    std::atomic<qint64> answerCapBytes = defaultAnswerCapBytes;
    static constexpr qint64 defaultAnswerCapBytes = 32 * 1024 * 1024;
    // Time within which a whole answer must have come, in ms: the parameter
    // "url.deadline", else the default.
    std::atomic<int> answerDeadlineMs = defaultAnswerDeadlineMs;
    static constexpr int defaultAnswerDeadlineMs = 300000;
    // The bounds of an answer waited for with this idle time-out.
    ReplyLimits answerLimits(int idleMs) const {
        return ReplyLimits(idleMs, answerDeadlineMs, answerCapBytes);
    }

private:
    // Finds the key of stored passwords (see passwords.h), or makes one for
    // a store that needs none yet; false when the store cannot be read.
    bool setUpPassKey();
    // Brings every stored password under key (old forms enciphered again).
    // The start is refused when some value does not decipher and the key
    // opens none (a new key opens none by itself); under a key that opens
    // one, an old form that does not is plain text, a new one is damaged.
    bool bringPasswordsUnder(const QString &key, const QString &keySource, bool keyIsNew);
    bool refuseStart(const QString &keySource, const QString &why, const QString &orElse = {});
    bool runStartSequence();
    // The time each session was last written by touchSession, by token hash.
    QHash<QString, QString> sessionTouches;
    static constexpr qsizetype maxSessionTouches = 4096;
    void refreshLoadedCaratLists();
};

// Days a session stays valid after its last use.
inline constexpr int sessionLifeDays = 30;

// Why a text cannot be an account name ("UserNameEmpty", "UserNameInvalid"),
// or an empty text when it can: control and direction-changing characters
// would show one name as another.
QString userNameProblem(const QString &name);

// The value of prefix + name in the Config's global parameters, empty when absent.
QString testParam(const Config &config, const QString &prefix, const char *name);
