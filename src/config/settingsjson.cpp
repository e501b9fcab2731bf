// The settings JSON of the API: the user's sections, how a client's object is
// applied, and the settings version hash.

#include "config/settingsjson.h"

#include "config/companyinfo.h"
#include "config/config.h"
#include "config/configlog.h"
#include "config/laborsettings.h"
#include "config/passwords.h"
#include "config/settingsdigest.h"
#include "config/storeerror.h"
#include "config/usersettings.h"

#include <QDebug>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <limits>
#include <optional>

namespace {

// Reading rules of the settings object: a text is a JSON string, a number a
// whole JSON number within int32, a parsed text a decimal int32 in a string.
QString textOf(const QJsonValue &value) {
    // Any non-string, such as a number or null, reads as empty, so a present non-string key clears
    // a text field.
    return value.isString() ? value.toString() : QString();
}

qint32 numberOf(const QJsonValue &value) {
    // Fractions and values outside int32 read as 0. For example, 2.5 fails the whole-number test
    // because qint64(2.5) is 2. A JSON true or a string "1" also gives 0.
    if (!value.isDouble())
        return 0;
    const double d = value.toDouble();
    if (d != double(qint64(d)) || d < std::numeric_limits<qint32>::min() ||
        d > std::numeric_limits<qint32>::max())
        return 0;
    return qint32(d);
}

qint32 parsedOf(const QJsonValue &value) {
    bool ok = false;
    // Only a string holding a decimal integer counts: the JSON number 20 reads as 0, while the
    // string "20" reads as 20.
    const qint32 n = textOf(value).toInt(&ok);
    return ok ? n : 0;
}

QString flagText(bool flag) {
    return flag ? QStringLiteral("1") : QStringLiteral("0");
}

// Returns false so that callers can write return refuse(...).
bool refuse(QString *refused, const char *key) {
    if (refused)
        *refused = QString::fromLatin1(key);
    return false;
}

// A number of the object when the key is present; nullopt when absent. A
// new value outside [low, high] clears ok; the value already held passes, so
// that an object read from the store can always be sent back.
std::optional<qint64> ranged(const QJsonObject &object, const char *key, qint64 low, qint64 high,
                             qint64 held, bool parsed, bool &ok) {
    // ok is only ever cleared, never set back, so callers check it after each call to learn which
    // key failed. An unreadable value becomes 0 and is refused wherever 0 lies below low, unless
    // the held value is itself 0.
    const QLatin1String name(key);
    if (!object.contains(name))
        return std::nullopt;
    const qint32 value = parsed ? parsedOf(object.value(name)) : numberOf(object.value(name));
    if (value != held && (value < low || value > high))
        ok = false;
    return value;
}

qint64 taxPercent(const Fraction &ratio) {
    // Gives the ratio as a percent, e.g. 20/100 gives 20 and 1/3 gives 33; a zero denominator
    // gives 0 instead of dividing.
    return ratio.den == 0 ? 0 : ratio.num * 100 / ratio.den;
}

} // namespace

// Company block

QJsonObject CompanyInfo::toJson() const {
    // One entry for each name in keys, taken from the field fieldByKey maps it to.
    QJsonObject object;
    for (const char *key : keys)
        object.insert(QLatin1String(key), fieldByKey(QByteArray(key)));
    return object;
}

// Only present keys change, each trimmed; nothing is refused, so this always answers true.
bool CompanyInfo::updateFromJson(const QJsonObject &object) {
    for (const char *key : keys) {
        const QLatin1String name(key);
        if (object.contains(name))
            fieldByKey(QByteArray(key)) = textOf(object.value(name)).trimmed();
    }
    return true;
}

// Labour block

QJsonObject LaborSettings::toJson() const {
    // Every value goes out as a string, matching the parsed readers of updateFromJson. A zero
    // percent is shown as "20", and that object sent back unchanged sets the ratio to 20/100.
    const qint64 percent = taxPercent(taxRatio);
    return QJsonObject{
        {QStringLiteral("taxratio"),
         percent == 0 ? QStringLiteral("20") : QString::number(percent)},
        {QStringLiteral("unitmin"), QString::number(unitMin)},
        {QStringLiteral("unitmax"), QString::number(unitMax)},
        {QStringLiteral("limit"), QString::number(limit)},
    };
}

// Keys are checked in a fixed order and the first refused one is reported. No field is assigned
// until every check has passed, so a refusal leaves the object unchanged.
bool LaborSettings::updateFromJson(const QJsonObject &object, QString *refused) {
    bool ok = true;
    const auto tax = ranged(object, "taxratio", 0, 100, taxPercent(taxRatio), true, ok);
    if (!ok)
        return refuse(refused, "taxratio");
    const auto min = ranged(object, "unitmin", 1, 100000, unitMin, true, ok);
    if (!ok)
        return refuse(refused, "unitmin");
    const auto max = ranged(object, "unitmax", 1, 100000, unitMax, true, ok);
    if (!ok)
        return refuse(refused, "unitmax");
    const auto lim = ranged(object, "limit", 1, 1000000, limit, true, ok);
    if (!ok)
        return refuse(refused, "limit");
    // Crossed bounds are refused only when a bound changes, so stored crossed bounds can still be
    // sent back. With held bounds 5..10, unitmin 12 alone is refused as unitmin; when unitmax is
    // also present, the refusal names unitmax.
    const bool boundsChanged = min.value_or(unitMin) != unitMin || max.value_or(unitMax) != unitMax;
    if (boundsChanged && min.value_or(unitMin) > max.value_or(unitMax))
        return refuse(refused, max ? "unitmax" : "unitmin");

    // The ratio is rewritten only when the percent changes, so a ratio such as 1/3, which no whole
    // percent equals, survives a round trip. A 0 becomes 0/1, keeping the denominator nonzero.
    if (tax && *tax != taxPercent(taxRatio))
        taxRatio = *tax == 0 ? Fraction(0, 1) : Fraction(*tax, 100);
    unitMin = min.value_or(unitMin);
    unitMax = max.value_or(unitMax);
    limit = lim.value_or(limit);
    return true;
}

// Carat objects

QJsonObject CaratConfig::toJson() const {
    // These values go out as JSON numbers, unlike the labor block, so updateFromJson reads them
    // with parsed false. Only the numerator of fineness is sent.
    return QJsonObject{
        {QStringLiteral("index"), id},           {QStringLiteral("carat"), carat},
        {QStringLiteral("cname"), name},         {QStringLiteral("pname"), productName},
        {QStringLiteral("lname"), laborName},    {QStringLiteral("ctype"), type},
        {QStringLiteral("cfine"), fineness.num}, {QStringLiteral("cfnum"), grammage.num},
        {QStringLiteral("cfden"), grammage.den}, {QStringLiteral("enabled"), enabled},
        {QStringLiteral("minperc"), minPercent}, {QStringLiteral("required"), required},
    };
}

// Every range is checked before any field changes; texts and flags accept any value. The lower
// bound of 1 on cfden keeps the grammage denominator nonzero, unless it already held 0.
bool CaratConfig::updateFromJson(const QJsonObject &object, QString *refused) {
    bool ok = true;
    constexpr qint64 most = std::numeric_limits<qint32>::max();
    const auto index = ranged(object, "index", 1, 127, id, false, ok);
    if (!ok)
        return refuse(refused, "index");
    const auto caratNumber = ranged(object, "carat", 0, 24, carat, false, ok);
    if (!ok)
        return refuse(refused, "carat");
    const auto ctype = ranged(object, "ctype", 0, 1, type, false, ok);
    if (!ok)
        return refuse(refused, "ctype");
    const auto cfine = ranged(object, "cfine", 1, most, fineness.num, false, ok);
    if (!ok)
        return refuse(refused, "cfine");
    const auto cfnum = ranged(object, "cfnum", 1, most, grammage.num, false, ok);
    if (!ok)
        return refuse(refused, "cfnum");
    const auto cfden = ranged(object, "cfden", 1, most, grammage.den, false, ok);
    if (!ok)
        return refuse(refused, "cfden");
    const auto minperc = ranged(object, "minperc", 0, 100, minPercent, false, ok);
    if (!ok)
        return refuse(refused, "minperc");

    if (index)
        id = qint8(*index);
    if (caratNumber)
        carat = *caratNumber;
    if (object.contains(QLatin1String("cname")))
        name = textOf(object.value(QLatin1String("cname")));
    if (object.contains(QLatin1String("pname")))
        productName = textOf(object.value(QLatin1String("pname")));
    if (object.contains(QLatin1String("lname")))
        laborName = textOf(object.value(QLatin1String("lname")));
    if (ctype)
        type = quint8(*ctype);
    if (cfine)
        fineness.num = *cfine;
    if (cfnum)
        grammage.num = *cfnum;
    if (cfden)
        grammage.den = *cfden;
    if (object.contains(QLatin1String("enabled")))
        enabled = numberOf(object.value(QLatin1String("enabled"))) != 0;
    if (minperc)
        minPercent = quint8(*minperc);
    if (object.contains(QLatin1String("required")))
        required = numberOf(object.value(QLatin1String("required"))) != 0;
    return true;
}

QJsonArray caratsJson(const QList<CaratConfig> &carats) {
    // Carats with id 0 or below are left out of the array.
    QJsonArray array;
    for (const CaratConfig &carat : carats)
        if (carat.id > 0)
            array.append(carat.toJson());
    return array;
}

bool updateCaratsFromJson(QList<CaratConfig> &carats, const QJsonArray &array, QString *refused) {
    // Changes go to a copy, and carats is replaced only at the end, so any refusal leaves the
    // caller's list as it was.
    QList<CaratConfig> updated = carats;
    for (const QJsonValue &element : array) {
        if (!element.isObject())
            continue;
        const QJsonObject object = element.toObject();
        // "id" selects the carat, while updateFromJson reads "index", so an element whose two keys
        // differ renumbers the carat named by "id". An element with neither key has key 0 and
        // applies to a carat whose id is 0, if there is one.
        qint32 key = numberOf(object.value(QLatin1String("id")));
        if (key == 0)
            key = numberOf(object.value(QLatin1String("index")));
        // Elements name carats by the ids they had before this change: in a
        // swap the second element must not find the carat the first one
        // just moved.
        const auto match = std::find_if(carats.cbegin(), carats.cend(),
                                        [key](const CaratConfig &c) { return c.id == key; });
        if (match == carats.cend())
            continue;
        // The offset found in carats is also valid in updated, which is a copy with nothing
        // inserted or removed. Two elements with one key both apply to the same carat, in order.
        if (!updated[match - carats.cbegin()].updateFromJson(object, refused))
            return false;
    }
    // A carat's id is its position: a line is priced by the carat at its
    // position and named by the carat of its id, and the shared carat table
    // is saved by id. An "index" that moves a carat off its position (a swap,
    // a move to an unused id) would split the two and leave gaps.
    for (qsizetype i = 0; i < updated.size(); ++i)
        if (updated.at(i).id != carats.at(i).id && updated.at(i).id != i)
            return refuse(refused, "index");
    // Two carats with one id would meet in one stored row.
    QSet<int> ids;
    for (const CaratConfig &carat : std::as_const(updated)) {
        if (ids.contains(carat.id))
            return refuse(refused, "index");
        ids.insert(carat.id);
    }
    // Reached only when every carat kept its id or took the id equal to its position. With ids
    // 5,1,2, an index of 0 on the first carat passes, while an index of 3 is refused.
    carats = updated;
    return true;
}

int maxCaratId(const QList<CaratConfig> &carats) {
    // Starts at 0, so an empty list, or one whose ids are all negative, gives 0.
    int largest = 0;
    for (const CaratConfig &carat : carats)
        largest = std::max(largest, int(carat.id));
    return largest;
}

// The settings object of a user

QJsonObject UserSettings::settingsJson() const {
    // web and mobile are read from the store on each call and are empty without a valid database.
    // The hash reads the users and clist tables directly rather than these fields.
    return QJsonObject{
        {QStringLiteral("user"), userJson()},
        {QStringLiteral("company"), company.toJson()},
        {QStringLiteral("carat"), caratsJson(carats)},
        {QStringLiteral("app"), appJson()},
        {QStringLiteral("labor"), labor.toJson()},
        {QStringLiteral("web"), webJson()},
        {QStringLiteral("mobile"), mobileJson()},
        {QStringLiteral("hash"), qint64(settingsHash())},
    };
}

// A refusal returns before any section is applied, including web and mobile, which write to the
// store. The setters' own results are not checked, so true means only that nothing was refused.
bool UserSettings::setSettingsJson(const QJsonObject &object, QString *refused) {
    // The sections that can refuse a value are tried on copies first, so a
    // refused object changes nothing.
    QList<CaratConfig> newCarats = carats;
    LaborSettings newLabor = labor;
    QString key;
    const QJsonValue caratValue = object.value(QLatin1String("carat"));
    // carat is applied only when it is an array. labor goes through toObject, so a non-object
    // becomes an empty object, which changes nothing and is accepted.
    bool ok = !caratValue.isArray() || updateCaratsFromJson(newCarats, caratValue.toArray(), &key);
    if (ok && object.contains(QLatin1String("labor")))
        ok = newLabor.updateFromJson(object.value(QLatin1String("labor")).toObject(), &key);
    if (!ok) {
        qCDebug(lcConfig) << "Refused settings value for user" << uid << ":" << key;
        if (refused)
            *refused = key;
        return false;
    }

    if (object.contains(QLatin1String("user")))
        setUserJson(object.value(QLatin1String("user")).toObject());
    if (object.contains(QLatin1String("company")))
        company.updateFromJson(object.value(QLatin1String("company")).toObject());
    carats = newCarats;
    if (object.contains(QLatin1String("app")))
        setAppJson(object.value(QLatin1String("app")).toObject());
    labor = newLabor;
    if (object.contains(QLatin1String("web")))
        setWebJson(object.value(QLatin1String("web")).toObject());
    if (object.contains(QLatin1String("mobile")))
        setMobileJson(object.value(QLatin1String("mobile")).toObject());
    return true;
}

QJsonObject UserSettings::userJson() const {
    return QJsonObject{
        {QStringLiteral("name"), user},
        {QStringLiteral("pass"), QString()}, // the password never leaves the store
        {QStringLiteral("base"), integratorName()},
    };
}

bool UserSettings::setUserJson(const QJsonObject &object) {
    // The name is stored trimmed; an absent key leaves it as it is.
    if (object.contains(QLatin1String("name")))
        user = textOf(object.value(QLatin1String("name"))).trimmed();
    // A GET answers "pass" empty: sending that object back keeps the password.
    const QString given = textOf(object.value(QLatin1String("pass")));
    // An absent or non-string pass also keeps the password. A given one is stored as
    // decodeBase64Text of the text.
    if (!given.isEmpty())
        pass = decodeBase64Text(given);
    if (object.contains(QLatin1String("base")))
        setIntegratorName(textOf(object.value(QLatin1String("base"))));
    return true;
}

QJsonObject UserSettings::appJson() const {
    // Flags and combine go out as strings because setAppJson reads them with parsedOf; filterList
    // goes out as an array.
    return QJsonObject{
        {QStringLiteral("theme"), theme},
        {QStringLiteral("combine"), QString::number(combine)},
        {QStringLiteral("autofilter"), flagText(autoFilter)},
        {QStringLiteral("filterlist"), splitToJsonArray(filterList)},
        {QStringLiteral("autodesc"), flagText(autoDesc)},
        {QStringLiteral("description"), description},
    };
}

bool UserSettings::setAppJson(const QJsonObject &object) {
    if (object.contains(QLatin1String("theme")))
        theme = textOf(object.value(QLatin1String("theme")));
    if (object.contains(QLatin1String("combine")))
        combine = parsedOf(object.value(QLatin1String("combine")));
    if (object.contains(QLatin1String("autofilter")))
        autoFilter = parsedOf(object.value(QLatin1String("autofilter"))) != 0;
    if (object.contains(QLatin1String("filterlist"))) {
        // filterWords is rebuilt from the joined text so that the two stay in step. A filterlist
        // that is not an array empties both.
        filterList = joinJsonArray(object.value(QLatin1String("filterlist")));
        filterWords = filterList.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    }
    if (object.contains(QLatin1String("autodesc")))
        autoDesc = parsedOf(object.value(QLatin1String("autodesc"))) != 0;
    if (object.contains(QLatin1String("description")))
        description = textOf(object.value(QLatin1String("description")));
    return true;
}

namespace {

// Without a valid user database the section is an empty object.
QJsonObject sectionJson(const UserSettings &settings, const QString &section) {
    QJsonObject object;
    if (!settings.config->userDb.isValid())
        return object;
    const QHash<QString, QString> rows = settings.loadSection(section);
    for (auto it = rows.begin(); it != rows.end(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

// All keys are written in one transaction, so the first failed write rolls back the earlier ones.
// A non-string value is stored as empty text, and an empty object still begins and commits a
// transaction.
bool writeSection(UserSettings &settings, const QString &section, const QJsonObject &object) {
    QSqlDatabase db = settings.config->userDb;
    if (!db.isValid())
        return false;
    if (!beginWriting(db)) {
        qCDebug(lcConfig)
            << QStringLiteral("Failed to start transaction for %1_settings").arg(section);
        return false;
    }
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!settings.writeParam(section, it.key(), textOf(it.value()))) {
            qCDebug(lcConfig) << QStringLiteral("Failed to save %1 setting").arg(section)
                              << it.key() << ":" << db.lastError().text();
            db.rollback();
            return false;
        }
    }
    // A failed COMMIT is rolled back so that the connection is not left inside the transaction.
    if (!commitWriting(db)) {
        db.rollback();
        return false;
    }
    return true;
}

} // namespace

QJsonObject UserSettings::webJson() const {
    return sectionJson(*this, QStringLiteral("web"));
}

bool UserSettings::setWebJson(const QJsonObject &object) {
    return writeSection(*this, QStringLiteral("web"), object);
}

QJsonObject UserSettings::mobileJson() const {
    return sectionJson(*this, QStringLiteral("mobile"));
}

bool UserSettings::setMobileJson(const QJsonObject &object) {
    return writeSection(*this, QStringLiteral("mobile"), object);
}

// Settings version

void UserSettings::appendSectionLines(const QString &section, QString &digest) const {
    // Keys are sorted so that the digest, and with it the hash, does not depend on the hash
    // table's iteration order. For example, rows {b:2, a:1} append "a:1|b:2|".
    const QHash<QString, QString> rows = loadSection(section);
    QStringList keys = rows.keys();
    std::sort(keys.begin(), keys.end());
    for (const QString &key : std::as_const(keys))
        digest += key + QLatin1Char(':') + rows.value(key) + QLatin1Char('|');
}

QString UserSettings::settingsDigest() const {
    QString digest;
    // Sections go in a fixed order. The stored pass is included, so a password change changes the
    // version even though userJson never shows it. From clist only cid and minperc enter, and the
    // mobile section is not included.
    QSqlQuery query(config->userDb);
    query.prepare(QStringLiteral("SELECT name, pass, base FROM users WHERE uid = ?"));
    query.addBindValue(uid);
    // A missing user row or a failed query leaves the user line out of the digest.
    if (query.exec() && query.next()) {
        digest += QStringLiteral("name:") + query.value(0).toString() + QStringLiteral("|pass:") +
                  query.value(1).toString() + QStringLiteral("|base:") + query.value(2).toString() +
                  QLatin1Char('|');
    }
    appendSectionLines(QStringLiteral("company"), digest);
    query.prepare(QStringLiteral("SELECT cid, minperc FROM clist WHERE uid = ? ORDER BY cid"));
    query.addBindValue(uid);
    if (query.exec()) {
        while (query.next())
            digest += QString::number(query.value(0).toInt()) + QLatin1Char(':') +
                      QString::number(query.value(1).toInt()) + QLatin1Char('|');
    }
    appendSectionLines(QStringLiteral("app"), digest);
    appendSectionLines(QStringLiteral("labor"), digest);
    appendSectionLines(QStringLiteral("web"), digest);
    return digest;
}

quint32 UserSettings::settingsHash() const {
    // Answers 0 without a valid database; otherwise settingsDigestHash gives 1..999999.
    if (!config->userDb.isValid())
        return 0;
    return settingsDigestHash(settingsDigest());
}
