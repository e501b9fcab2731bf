/*
 * Loads and saves one user's settings over the userDb connection of its Config. They come from
 * three places: the users row (name, enciphered password, integrator name), key/value rows of
 * params grouped by section (company, app, labor), and the user's enabled carats in clist. load
 * and reloadStored fill the members from these tables, and save writes them all back in one
 * transaction that is rolled back at the first failed step. The integrator client is rebuilt
 * through createIntegration whenever the integrator type changes. While storedAccount holds the
 * user's own account, the fields in use may hold a test account, and save and reloadStored keep
 * the two apart.
 */
#include "config/usersettings.h"

#include "config/config.h"
#include "config/configlog.h"
#include "config/passwords.h"
#include "config/storeerror.h"
#include "config/textnorm.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// Used whenever the stored app description is empty.
const QString defaultDescription = QStringLiteral("KREDİ KARTI SATIŞI");

// Decimal int32 of a stored text; 0 when it is not a number or out of range.
qint32 storedInt(const QString &text) {
    bool ok = false;
    const qint32 value = text.toInt(&ok);
    return ok ? value : 0;
}

QString flagText(bool flag) {
    return flag ? QStringLiteral("1") : QStringLiteral("0");
}

// The stored form of pass: the one users.pass holds when it is still that
// password (each enciphering has a fresh nonce, and the settings digest
// reads the stored text), else a new one.
QString storedPassword(const QSqlDatabase &db, qint32 uid, const QString &pass) {
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT pass FROM users WHERE uid = ?"));
    query.addBindValue(uid);
    if (query.exec() && query.next()) {
        const QString stored = query.value(0).toString();
        // decryptPassword answers an optional, which equals pass only when it holds that very
        // text; a stored text that does not decipher therefore gets a new encipherment.
        if (decryptPassword(stored, uid) == pass)
            return stored;
    }
    return encryptPassword(pass, uid);
}

} // namespace

UserSettings::UserSettings(Config *owner, qint32 userId)
    : config(owner)
    , uid(userId) {}

UserSettings::~UserSettings() {
    integration.reset();
}

QString UserSettings::integratorName() const {
    // Any other type, including 0, gives the empty name, and save stores that as a NULL base.
    switch (integrator) {
    case 2:
        return QStringLiteral("edm");
    case 1:
        return QStringLiteral("uyumsoft");
    default:
        return {};
    }
}

void UserSettings::setIntegrator(qint32 type) {
    // Keeping the same type keeps the existing client and any login it holds.
    if (type == integrator)
        return;
    // Set before createIntegration is called with this object, so the new type is already in place
    // when the client is made.
    integrator = type;
    adoptIntegration(type, createIntegration(type, this));
}

void UserSettings::adoptIntegration(qint32 type, IntegrationPtr client) {
    integrator = type;
    // The new client is installed before the old one goes.
    integration.swap(client);
}

qint32 UserSettings::integratorType(const QString &name) {
    // For example, " EDM " gives 2, while an empty or unknown name gives 1 ("uyumsoft").
    return name.trimmed().toLower() == QLatin1String("edm") ? 2 : 1;
}

void UserSettings::setIntegratorName(const QString &name) {
    setIntegrator(integratorType(name));
}

bool UserSettings::hasCredentials() const {
    return !user.isEmpty() && !pass.isEmpty();
}

bool UserSettings::checkLogin() {
    // Without both credentials the client is never asked.
    if (!hasCredentials())
        return false;
    return loginIntegration(integration.get(), this);
}

QHash<QString, QString> UserSettings::loadSection(const QString &section) const {
    QHash<QString, QString> values;
    // A failed query gives an empty hash, the same as a section without rows; a repeated key keeps
    // the last value read.
    QSqlQuery query(config->userDb);
    query.prepare(QStringLiteral("SELECT key, val FROM params WHERE uid = ? AND sec = ?"));
    query.addBindValue(uid);
    query.addBindValue(section);
    if (!query.exec())
        return values;
    while (query.next())
        values.insert(query.value(0).toString(), query.value(1).toString());
    return values;
}

QString UserSettings::readParam(const QString &section, const QString &key) const {
    QSqlQuery query(config->userDb);
    query.prepare(QStringLiteral("SELECT val FROM params WHERE uid = ? AND sec = ? AND key = ?"));
    query.addBindValue(uid);
    query.addBindValue(section);
    query.addBindValue(key);
    // A failed query and a missing row both give a null QString.
    if (!query.exec() || !query.next())
        return QString();
    return query.value(0).toString();
}

bool UserSettings::writeParam(const QString &section, const QString &key, const QString &value) {
    // A missing row reads as a null text, which compares equal to an empty value, so writing an
    // empty value for a missing key succeeds without adding a row.
    const QString current = readParam(section, key);
    if (current == value)
        return true;
    // The write uses the same userDb connection, so inside save it joins the open transaction.
    QSqlQuery query(config->userDb);
    query.prepare(
        QStringLiteral("INSERT OR REPLACE INTO params (uid, sec, key, val) VALUES (?, ?, ?, ?)"));
    query.addBindValue(uid);
    query.addBindValue(section);
    query.addBindValue(key);
    query.addBindValue(value);
    return query.exec();
}

std::unique_ptr<UserSettings> UserSettings::statementCopy() const {
    // A fresh object with the same config and uid; pass, integration and storedAccount are not
    // copied and keep their defaults, so the copy has an integrator type but no client.
    auto copy = std::make_unique<UserSettings>(config, uid);
    copy->company = company;
    copy->carats = carats;
    copy->labor = labor;
    copy->user = user;
    copy->theme = theme;
    copy->combine = combine;
    copy->autoDesc = autoDesc;
    copy->autoFilter = autoFilter;
    copy->filterWords = filterWords;
    copy->filterList = filterList;
    copy->description = description;
    copy->integrator = integrator;
    return copy;
}

std::unique_ptr<UserSettings> UserSettings::senderCopy() const {
    std::unique_ptr<UserSettings> copy = statementCopy();
    copy->pass = pass;
    return copy;
}

bool UserSettings::load() {
    // A user without a users row has nothing to log in with: its load fails.
    bool found = false;
    {
        // Only the first row for the uid is read.
        QSqlQuery query(config->userDb);
        query.prepare(QStringLiteral("SELECT name, pass, base FROM users WHERE uid = ?"));
        query.addBindValue(uid);
        if (query.exec() && query.next()) {
            found = true;
            user = query.value(0).toString().trimmed();
            // One that does not decipher is no password at all.
            pass = decryptPassword(query.value(1).toString(), uid).value_or(QString());
            const QString base = query.value(2).toString();
            // Releases the result set before anything else runs on the connection.
            query.finish();
            // A window started with --test signs in with its test account
            // alone (Config::applyTestMode): the stored one makes no client.
            if (uid == 0 && config->testMode)
                integrator = integratorType(base);
            else
                setIntegratorName(base);
        }
    }

    // The company block and everything after it are loaded even when no users row was found; only
    // the return value tells the difference.
    const QHash<QString, QString> companyValues = loadSection(QStringLiteral("company"));
    for (auto it = companyValues.cbegin(); it != companyValues.cend(); ++it)
        company.fieldByKey(it.key().toLatin1()) = it.value();

    carats = config->loadCaratList();
    QString error;
    // A refused carat list ends the load with false before the app and labour settings are read,
    // so those keep their previous values.
    if (!config->applyCaratList(carats, uid, &error)) {
        qCDebug(lcConfig) << "Failed to load clist for user" << uid << ":" << error;
        return false;
    }
    loadApp();
    loadLabor();
    // True only when the users row exists and the carat list was applied.
    return found;
}

void UserSettings::reloadStored() {
    QSqlQuery query(config->userDb);
    query.prepare(QStringLiteral("SELECT name, pass, base FROM users WHERE uid = ?"));
    query.addBindValue(uid);
    // Without a users row nothing is changed.
    if (!query.exec() || !query.next())
        return;
    const QString name = query.value(0).toString().trimmed();
    const QString password = decryptPassword(query.value(1).toString(), uid).value_or(QString());
    const QString base = query.value(2).toString();
    query.finish();
    // Read into a fresh CompanyInfo so that keys missing from params give CompanyInfo's defaults
    // instead of the values held before.
    CompanyInfo storedCompany;
    const QHash<QString, QString> companyValues = loadSection(QStringLiteral("company"));
    for (auto it = companyValues.cbegin(); it != companyValues.cend(); ++it)
        storedCompany.fieldByKey(it.key().toLatin1()) = it.value();
    const IntegratorAccount stored{name,
                                   password,
                                   storedCompany.taxNo,
                                   storedCompany.company,
                                   storedCompany.address,
                                   storedCompany.firstName,
                                   storedCompany.lastName};
    // With a test account in use, company first takes the stored block, then setAccount writes the
    // test account back over its account fields, and storedAccount takes the freshly read account;
    // without one, the stored account is applied directly.
    const IntegratorAccount inUse = storedAccount ? account() : stored;
    company = storedCompany;
    setAccount(inUse);
    // An empty stored base leaves the integrator and its client as they are; setIntegratorName
    // replaces the client only when the type differs.
    if (storedAccount)
        storedAccount = stored;
    else if (!base.isEmpty())
        setIntegratorName(base);
    // The carats change only when the fresh list applies to this uid; on refusal the current ones
    // stay.
    QList<CaratConfig> storedCarats = config->loadCaratList();
    if (config->applyCaratList(storedCarats, uid))
        carats = storedCarats;
    // Cleared because loadApp only appends when it builds the words from the user's names.
    filterWords.clear();
    loadApp();
    loadLabor();
}

void UserSettings::loadApp() {
    const QHash<QString, QString> app = loadSection(QStringLiteral("app"));
    // Missing keys read as empty texts, which storedInt turns into 0, so combine defaults to 0 and
    // both flags to false.
    theme = app.value(QStringLiteral("theme"));
    combine = storedInt(app.value(QStringLiteral("combine")));
    autoFilter = storedInt(app.value(QStringLiteral("autofilter"))) != 0;
    filterList = app.value(QStringLiteral("filterlist"));
    autoDesc = storedInt(app.value(QStringLiteral("autodesc"))) != 0;
    description = app.value(QStringLiteral("description"));
    if (description.isEmpty())
        description = defaultDescription;

    // A stored list replaces the words: for example, "A;;B" gives A and B, and the empty part is
    // skipped.
    if (!filterList.isEmpty()) {
        filterWords = filterList.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        return;
    }
    // With autoFilter on and no stored list, filterWords stays as it was.
    if (autoFilter)
        return;
    // Without a stored list the filter words come from the user's own names,
    // so that payments between the user's own accounts can be filtered.
    const QStringList companyWords = company.company.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // At most the first three words of the company name: "ALFA BETA GAMA DELTA" gives "ALFA BETA
    // GAMA".
    QString companyText = companyWords.mid(0, 3).join(QLatin1Char(' '));
    if (!companyText.isEmpty())
        filterWords.append(QString::fromUtf8(normalizeText(companyText).toLatin1()));
    QString personText = company.firstName + QLatin1Char(' ') + company.lastName;
    // The check runs on the normalized form, so a name that normalizes to nothing adds no word.
    if (!normalizeText(personText).isEmpty())
        filterWords.append(QString::fromUtf8(personText.toLatin1()));
}

void UserSettings::loadLabor() {
    const QHash<QString, QString> values = loadSection(QStringLiteral("labor"));
    // A stored 0, or a missing value, keeps the current taxRatio; a stored 18 gives Fraction(18,
    // 100).
    const qint32 taxPercent = storedInt(values.value(QStringLiteral("taxratio")));
    if (taxPercent != 0)
        labor.taxRatio = Fraction(taxPercent, 100);
    // Missing values read as 0.
    labor.unitMin = storedInt(values.value(QStringLiteral("unitmin")));
    labor.unitMax = storedInt(values.value(QStringLiteral("unitmax")));
    labor.limit = storedInt(values.value(QStringLiteral("limit")));
}

IntegratorAccount UserSettings::account() const {
    return {user,
            pass,
            company.taxNo,
            company.company,
            company.address,
            company.firstName,
            company.lastName};
}

namespace {

// Only these fields of company are written.
void putAccount(const IntegratorAccount &account, QString &user, QString &pass,
                CompanyInfo &company) {
    user = account.user;
    pass = account.pass;
    company.taxNo = account.taxNo;
    company.company = account.company;
    company.address = account.address;
    company.firstName = account.firstName;
    company.lastName = account.lastName;
}

} // namespace

void UserSettings::setAccount(const IntegratorAccount &account) {
    putAccount(account, user, pass, company);
}

bool UserSettings::save(QString *error) {
    QSqlDatabase &db = config->userDb;
    QString why;
    // beginWriting and commitWriting bracket the transaction; if it cannot begin, nothing has been
    // written, so there is nothing to roll back.
    if (!beginWriting(db, &why))
        return failWith(
            error, QStringLiteral("Failed to start transaction for user %1: %2").arg(uid).arg(why));
    // Undoes everything written so far.
    const auto fail = [&db, error](const QString &reason) {
        db.rollback();
        return failWith(error, reason);
    };

    // The other settings as they are now, with the user's own account.
    CompanyInfo savedCompany = company;
    QString savedUser = user;
    QString savedPass = pass;
    // With a test account in use, the user's own account is written in its place, so the test
    // account never reaches the database.
    if (storedAccount)
        putAccount(*storedAccount, savedUser, savedPass, savedCompany);
    // writeParam skips values equal to the stored ones, so an unchanged company field costs only a
    // read.
    for (const char *key : CompanyInfo::keys) {
        if (!writeParam(QStringLiteral("company"), QString::fromLatin1(key),
                        savedCompany.fieldByKey(key)))
            return fail(QStringLiteral("Failed to save company setting %1: %2")
                            .arg(QLatin1String(key), db.lastError().text()));
    }

    {
        QSqlQuery update(db);
        update.prepare(
            QStringLiteral("UPDATE users SET name = ?, pass = ?, base = ? WHERE uid = ?"));
        update.addBindValue(savedUser);
        // An unchanged password keeps the row's current cipher text, because storedPassword
        // returns it when it still deciphers to the same text.
        update.addBindValue(storedPassword(db, uid, savedPass));
        const QString base = integratorName();
        // With no integrator chosen, the base is stored as a NULL text instead of an empty one.
        update.addBindValue(base.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : base);
        update.addBindValue(uid);
        if (!update.exec())
            return fail(QStringLiteral("Failed to update users row for user %1: %2")
                            .arg(uid)
                            .arg(update.lastError().text()));
    }

    // Carats with id 0 have no row of their own and are skipped.
    for (const CaratConfig &carat : std::as_const(carats)) {
        if (carat.id != 0 && !config->saveCarat(carat))
            return fail(QStringLiteral("Failed to update carat row %1: %2")
                            .arg(carat.id)
                            .arg(db.lastError().text()));
    }

    {
        // The user's clist rows are replaced as a whole: all are deleted, then one row is written
        // per enabled carat with a positive id, so a carat switched off simply gets no row.
        QSqlQuery remove(db);
        remove.prepare(QStringLiteral("DELETE FROM clist WHERE uid = ?"));
        remove.addBindValue(uid);
        if (!remove.exec())
            return fail(QStringLiteral("Failed to delete clist for user %1: %2")
                            .arg(uid)
                            .arg(remove.lastError().text()));
    }
    {
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("INSERT INTO clist (uid, cid, minperc) VALUES (?, ?, ?)"));
        // The single prepared insert is reused, and its three values are bound again for each
        // carat.
        for (const CaratConfig &carat : std::as_const(carats)) {
            if (!carat.enabled || carat.id <= 0)
                continue;
            insert.bindValue(0, uid);
            insert.bindValue(1, int(carat.id));
            insert.bindValue(2, int(carat.minPercent));
            if (!insert.exec())
                return fail(QStringLiteral("Failed to save clist cid %1: %2")
                                .arg(carat.id)
                                .arg(insert.lastError().text()));
        }
    }

    // With autoFilter on, the current words become the stored list: [A, B] is stored as "A;B".
    if (autoFilter)
        filterList = filterWords.join(QLatin1Char(';'));
    const QString app = QStringLiteral("app");
    // The chain stops at the first failed write, and fail rolls back the whole transaction.
    if (!writeParam(app, QStringLiteral("theme"), theme) ||
        !writeParam(app, QStringLiteral("combine"), QString::number(combine)) ||
        !writeParam(app, QStringLiteral("autofilter"), flagText(autoFilter)) ||
        !writeParam(app, QStringLiteral("filterlist"), filterList) ||
        !writeParam(app, QStringLiteral("autodesc"), flagText(autoDesc)) ||
        !writeParam(app, QStringLiteral("description"), description))
        return fail(QStringLiteral("Failed to save app settings: %1").arg(db.lastError().text()));

    // Fraction(18, 100) stores 18, and 1/3 stores 33 by integer division; a zero denominator or a
    // result of 0 stores 20.
    qint64 taxPercent = 0;
    if (labor.taxRatio.den != 0)
        taxPercent = labor.taxRatio.num * 100 / labor.taxRatio.den;
    if (taxPercent == 0)
        taxPercent = 20;
    const QString laborSection = QStringLiteral("labor");
    if (!writeParam(laborSection, QStringLiteral("taxratio"), QString::number(taxPercent)) ||
        !writeParam(laborSection, QStringLiteral("unitmin"), QString::number(labor.unitMin)) ||
        !writeParam(laborSection, QStringLiteral("unitmax"), QString::number(labor.unitMax)) ||
        !writeParam(laborSection, QStringLiteral("limit"), QString::number(labor.limit)))
        return fail(QStringLiteral("Failed to save labor settings: %1").arg(db.lastError().text()));

    // A failed commit is also answered with a rollback.
    if (!commitWriting(db, &why))
        return fail(
            QStringLiteral("Failed to commit transaction for user %1: %2").arg(uid).arg(why));
    return true;
}
