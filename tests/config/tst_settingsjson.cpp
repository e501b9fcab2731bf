// The settings JSON of the API and its version hash.

#include "config/config.h"
#include "config/passwords.h"
#include "config/settingsdigest.h"
#include "config/settingsjson.h"
#include "configtesting.h"
#include "fixture.h"

#include <QJsonDocument>
#include <QSqlQuery>
#include <QTest>

#include <memory>

namespace {

// Parses a JSON literal; text that is not a valid JSON object yields an empty object, so a typo in
// a test literal shows up as an empty settings update rather than as a parse error.
QJsonObject parse(const char *json) {
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Encodes the UTF-8 bytes with the URL-safe base64 alphabet and no '=' padding, the form in which
// passwordChangesOnlyWhenSent hands a password to setUserJson.
QString base64url(const QString &text) {
    return QString::fromLatin1(
        text.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

// The dir, config and user members used below come from StoreWithUser; each test changes user in
// memory and checks settingsJson, setSettingsJson and the hash against each other and against the
// stored rows.
class TestSettingsJson : public QObject, private StoreWithUser {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void digestHash();
    void hashExample();
    void hashOfUserWithoutRows();
    void filterTexts();
    void roundTripKeepsEverything();
    void passwordChangesOnlyWhenSent();
    void hashFollowsStoredValues();
    void caratObjects();
    void refusedValues_data();
    void refusedValues();
    void laborTexts_data();
    void laborTexts();
    void appValues();
    void webAndMobile();
};

// QtTest runs init before and cleanup after every test function, so each test starts on a newly
// opened store for "kuyumcu", the same name authenticate checks in roundTripKeepsEverything.
void TestSettingsJson::init() {
    openStore(QStringLiteral("kuyumcu"));
}

void TestSettingsJson::cleanup() {
    closeStore();
}

// Pins the hash function itself: a null string hashes to 1, the same value hashOfUserWithoutRows
// expects for a user with nothing stored.
void TestSettingsJson::digestHash() {
    QCOMPARE(settingsDigestHash("abc"), 5272u);
    QCOMPARE(settingsDigestHash(QString()), 1u);
}

void TestSettingsJson::hashExample() {
    // The shipped clist rows of uid 0 are deleted first so only the two inserted carat rows enter
    // the digest; they are inserted with cid 2 before cid 1.
    QVERIFY(dir->exec("user.db", {"UPDATE users SET name = 'DEMO', pass = '', base = 'edm' "
                                  "WHERE uid = 0",
                                  "INSERT INTO params (uid, sec, key, val) VALUES "
                                  "(0, 'company', 'TaxNo', '123'), "
                                  "(0, 'company', 'Company', 'DEMO LTD')",
                                  "DELETE FROM clist WHERE uid = 0",
                                  "INSERT INTO clist VALUES (0, 2, 10), (0, 1, 0)"}));
    // A fresh UserSettings for uid 0 reads the rows just written, so the digest reflects the
    // store, not the fixture's in-memory user.
    UserSettings local(config.get(), 0);
    // The digest lists the users columns, then company keys, then clist rows as cid:minperc, then
    // app and then labor keys; entries within a group are sorted, so TaxNo, inserted first,
    // follows Company, cid 1 precedes 2, and an empty pass still gives "pass:".
    QCOMPARE(local.settingsDigest(),
             QString("name:DEMO|pass:|base:edm|Company:DEMO LTD|TaxNo:123|1:0|2:10|autodesc:0|"
                     "autofilter:0|combine:0|description:|filterlist:|theme:Otomatik|limit:100|"
                     "taxratio:20|unitmax:500|unitmin:300|"));
    QCOMPARE(local.settingsHash(), 75029u);
}

void TestSettingsJson::hashOfUserWithoutRows() {
    UserSettings nobody(config.get(), 4242);
    // A uid with no rows in any table hashes to 1, as settingsDigestHash does for a null string.
    QCOMPARE(nobody.settingsHash(), 1u);
    // maxCaratId of an empty list is 0; the fixture user's list gives 9.
    QCOMPARE(maxCaratId({}), 0);
    QCOMPARE(maxCaratId(user->carats), 9);
}

void TestSettingsJson::filterTexts() {
    // Only string elements count: the number 5 is skipped, each text is trimmed and the blank one
    // dropped before the rest are joined with ';'.
    const QJsonArray mixed{"HAVALE", " ", 5, " EFT "};
    QCOMPARE(joinJsonArray(mixed), QString("HAVALE;EFT"));
    // A value that is not an array joins to an empty string, not to its own text.
    QCOMPARE(joinJsonArray(QJsonValue("HAVALE")), QString());
    // Splitting trims each piece and drops empty ones, so "A;; B ;" gives two elements and a null
    // string gives an empty array.
    QCOMPARE(splitToJsonArray("A;; B ;"), (QJsonArray{"A", "B"}));
    QCOMPARE(splitToJsonArray(QString()), QJsonArray());
}

void TestSettingsJson::roundTripKeepsEverything() {
    user->pass = "Gizli Parola";
    user->company.company = "ALTIN LTD";
    user->company.taxNo = "1234567890";
    user->filterList = "HAVALE;EFT";
    user->labor.taxRatio = Fraction(9, 50);
    user->carats[2].enabled = 1;
    user->carats[2].minPercent = 30;
    // Saved before the JSON is built, since settingsHash follows stored values and the "hash" sent
    // must equal it.
    QVERIFY(config->saveUserSettings(user->uid));
    // Web values are stored at once, so they are part of the sent object without another save.
    QVERIFY(user->setWebJson(QJsonObject{{"lang", "tr"}}));

    const QJsonObject sent = user->settingsJson();
    // The password goes out as an empty "pass" even though one is set.
    QCOMPARE(sent.value("user").toObject().value("pass").toString(), QString());
    const quint32 before = user->settingsHash();
    QCOMPARE(sent.value("hash").toInteger(), qint64(before));

    // A client sends back what it got.
    QVERIFY(user->setSettingsJson(sent));
    QVERIFY(config->saveUserSettings(user->uid));
    // The empty "pass" sent back leaves the password as it was, which authenticate confirms below.
    QCOMPARE(user->pass, QString("Gizli Parola"));
    // After the save the output equals what was sent, hash included, so a full round trip changes
    // nothing.
    QCOMPARE(user->settingsJson(), sent);
    QCOMPARE(user->settingsHash(), before);
    QVERIFY(config->authenticate("kuyumcu", "Gizli Parola"));
}

void TestSettingsJson::passwordChangesOnlyWhenSent() {
    user->pass = "eski";
    // A "user" object without "pass" leaves the password alone; the name is trimmed of its
    // surrounding blanks.
    QVERIFY(user->setSettingsJson(parse(R"({"user":{"name":"  yeni  "}})")));
    QCOMPARE(user->pass, QString("eski"));
    QCOMPARE(user->user, QString("yeni"));
    // A sent pass is base64url-decoded to UTF-8, so '/', '+' and a non-ASCII letter in it arrive
    // unchanged.
    QVERIFY(user->setUserJson(QJsonObject{{"pass", base64url("Şifre/+1")}}));
    QCOMPARE(user->pass, QString("Şifre/+1"));
    // The base text is trimmed and matched without regard to case; userJson writes it back in
    // lower case.
    QVERIFY(user->setUserJson(QJsonObject{{"base", "EDM "}}));
    QCOMPARE(user->integrator, 2);
    QCOMPARE(user->userJson().value("base").toString(), QString("edm"));
}

void TestSettingsJson::hashFollowsStoredValues() {
    const quint32 start = user->settingsHash();
    QVERIFY(user->setSettingsJson(parse(R"({"app":{"theme":"Fusion"}})")));
    QCOMPARE(user->settingsHash(), start); // applied, not yet stored
    // Only once saveUserSettings writes the new theme does the hash move.
    QVERIFY(config->saveUserSettings(user->uid));
    const quint32 saved = user->settingsHash();
    QVERIFY(saved != start);
    QVERIFY(user->setSettingsJson(parse(R"({"web":{"color":"blue"}})")));
    QVERIFY(user->settingsHash() != saved); // web is stored at once
    QVERIFY(user->setSettingsJson(parse(R"({"mobile":{"color":"red"}})")));
    QVERIFY(user->settingsHash() != saved);
}

void TestSettingsJson::caratObjects() {
    // Objects without "id" find their carat by "index"; index 99 and the non-object "x" are passed
    // over without refusing the call.
    QVERIFY(user->setSettingsJson(
        parse(R"({"carat":[{"index":2,"enabled":1,"minperc":30},{"index":3,"enabled":true},
                           {"index":99,"enabled":1},"x"]})")));
    QCOMPARE(user->carats[2].enabled, 1);
    QCOMPARE(user->carats[2].minPercent, 30);
    // carats[3] stays 0 because enabled was sent as the boolean true, not as a number.
    QCOMPARE(user->carats[3].enabled, 0);

    const QList<CaratConfig> before = user->carats;
    // A single object instead of an array, and an empty array, are both accepted and change
    // nothing: the enabled 1 from above stays and the list keeps its size.
    QVERIFY(user->setSettingsJson(parse(R"({"carat":{"index":2,"enabled":0}})")));
    QVERIFY(user->setSettingsJson(parse(R"({"carat":[]})")));
    QCOMPARE(user->carats.size(), before.size());
    QCOMPARE(user->carats[2].enabled, 1);

    // "cfine" sets the numerator of the held fineness: 916/1000 is 229/250.
    const QJsonObject one = caratsJson(user->carats).at(0).toObject();
    // The first exported object has index 1, not 0.
    QCOMPARE(one.value("index").toInt(), 1);
    QCOMPARE(one.value("cfine").toInt(), 229);
    // Sending the numerator back with "id" keeps the denominator 250, so the fineness reads
    // 229/250 again.
    QVERIFY(user->setSettingsJson(parse(R"({"carat":[{"id":1,"cfine":229}]})")));
    QCOMPARE(user->carats[1].fineness, Fraction(229, 250));

    // "id" finds the carat; an "index" that keeps its position is taken.
    QVERIFY(user->setSettingsJson(parse(R"({"carat":[{"id":9,"index":9,"minperc":5}]})")));
    // The move to its own position is allowed, minperc 5 lands on carat 9, and the highest id
    // stays 9.
    QCOMPARE(user->carats[9].id, 9);
    QCOMPARE(user->carats[9].minPercent, 5);
    QCOMPARE(maxCaratId(user->carats), 9);
}

// Each row gives a settings object that must be refused and the key the refusal must name;
// taxratio -5 and 500 are refused while laborTexts accepts 0 and 100, and unitmin must be a string
// above zero, so 300 sent as a number is refused.
void TestSettingsJson::refusedValues_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("key");
    QTest::newRow("negative tax") << QByteArray(R"({"labor":{"taxratio":"-5"}})") << "taxratio";
    QTest::newRow("tax above 100") << QByteArray(R"({"labor":{"taxratio":"500"}})") << "taxratio";
    QTest::newRow("zero minimum") << QByteArray(R"({"labor":{"unitmin":"0"}})") << "unitmin";
    QTest::newRow("number minimum") << QByteArray(R"({"labor":{"unitmin":300}})") << "unitmin";
    QTest::newRow("negative limit") << QByteArray(R"({"labor":{"limit":"-1"}})") << "limit";
    // Both values are in the object; the refusal names unitmax, not unitmin.
    QTest::newRow("minimum above maximum")
        << QByteArray(R"({"labor":{"unitmin":"600","unitmax":"550"}})") << "unitmax";
    // Index 0 and 200 lie outside the positions a carat may move to; index 3 is held by carat 3.
    QTest::newRow("index 0") << QByteArray(R"({"carat":[{"id":2,"index":0}]})") << "index";
    QTest::newRow("index 200") << QByteArray(R"({"carat":[{"id":2,"index":200}]})") << "index";
    QTest::newRow("index taken") << QByteArray(R"({"carat":[{"id":2,"index":3}]})") << "index";
    // Objects apply in order, each to the first carat holding its key.
    QTest::newRow("swap") << QByteArray(R"({"carat":[{"id":3,"index":2},{"id":2,"index":3}]})")
                          << "index";
    QTest::newRow("rotation")
        << QByteArray(R"({"carat":[{"id":3,"index":1},{"id":2,"index":3},{"id":1,"index":2}]})")
        << "index";
    // The fixture list ends at id 9, so position 12 has no carat.
    QTest::newRow("move to unused id")
        << QByteArray(R"({"carat":[{"id":9,"index":12}]})") << "index";
    // The valid first object does not carry the call: the second one's refusal stops everything.
    QTest::newRow("move past the last, with a valid change")
        << QByteArray(R"({"carat":[{"index":5,"minperc":20},{"id":9,"index":10}]})") << "index";
    // A zero grammage denominator, a zero fineness numerator, a share over 100 and a ctype of 2
    // are each refused.
    QTest::newRow("grammage 0") << QByteArray(R"({"carat":[{"index":7,"cfden":0}]})") << "cfden";
    QTest::newRow("fineness 0") << QByteArray(R"({"carat":[{"index":7,"cfine":0}]})") << "cfine";
    QTest::newRow("share 101") << QByteArray(R"({"carat":[{"index":7,"minperc":101}]})")
                               << "minperc";
    QTest::newRow("type 2") << QByteArray(R"({"carat":[{"index":7,"ctype":2}]})") << "ctype";
}

void TestSettingsJson::refusedValues() {
    QFETCH(QByteArray, json);
    QFETCH(QString, key);
    QJsonObject object = QJsonDocument::fromJson(json).object();
    // Valid app and web sections are added to every object so the check below also shows they are
    // dropped with the refused part, web included, though web is otherwise stored at once.
    object.insert("app", QJsonObject{{"theme", "Fusion"}});
    object.insert("web", QJsonObject{{"k", "v"}});
    user->labor = LaborSettings(); // 300, 500, 100 (a new stored user holds zeros)
    const QJsonObject before = user->settingsJson();
    QString refused;
    // On refusal setSettingsJson returns false and writes the refused key into the out-parameter.
    QVERIFY(!user->setSettingsJson(object, &refused));
    QCOMPARE(refused, key);
    QCOMPARE(user->settingsJson(), before); // nothing of the object applied
}

void TestSettingsJson::laborTexts_data() {
    QTest::addColumn<QString>("taxratio");
    QTest::addColumn<Fraction>("ratio");
    QTest::addColumn<QString>("written");
    // Percent texts become reduced fractions: 18 is 9/50 and 20 is 1/5.
    QTest::newRow("18") << "18" << Fraction(9, 50) << "18";
    QTest::newRow("20") << "20" << Fraction(1, 5) << "20";
    // "0" is read as 0/1, yet toJson writes "20" for it; "100" is 1/1.
    QTest::newRow("0") << "0" << Fraction(0, 1) << "20";
    QTest::newRow("100") << "100" << Fraction(1, 1) << "100";
}

void TestSettingsJson::laborTexts() {
    QFETCH(QString, taxratio);
    QFETCH(Fraction, ratio);
    QFETCH(QString, written);
    // Labor values travel as strings; "250" sets limit to 250.
    QVERIFY(user->labor.updateFromJson(QJsonObject{{"taxratio", taxratio}, {"limit", "250"}}));
    QCOMPARE(user->labor.taxRatio, ratio);
    QCOMPARE(user->labor.limit, 250);
    QCOMPARE(user->labor.toJson().value("taxratio").toString(), written);
}

void TestSettingsJson::appValues() {
    // autofilter "2" counts as on, and the filterlist elements are trimmed, the empty one dropped
    // and "B;C" split, giving three words held both as the ';'-joined list and as filterWords.
    QVERIFY(user->setSettingsJson(parse(R"({"app":{"autofilter":"2","combine":"2",
        "filterlist":["  A ","","B;C"],"description":"SATIS"}})")));
    QVERIFY(user->autoFilter);
    QCOMPARE(user->combine, 2);
    QCOMPARE(user->filterList, QString("A;B;C"));
    QCOMPARE(user->filterWords, QStringList({"A", "B", "C"}));
    QCOMPARE(user->description, QString("SATIS"));
    // appJson sends the list back as an array.
    QCOMPARE(user->appJson().value("filterlist").toArray(), (QJsonArray{"A", "B", "C"}));

    // A number for autofilter turns it off and a plain string for filterlist clears the list;
    // neither value is kept as it was.
    QVERIFY(user->setSettingsJson(parse(R"({"app":{"autofilter":1,"filterlist":"A;B"}})")));
    QVERIFY(!user->autoFilter);
    QVERIFY(user->filterList.isEmpty());
    QVERIFY(user->filterWords.isEmpty());
    QCOMPARE(user->combine, 2); // keys not sent keep their values
}

void TestSettingsJson::webAndMobile() {
    // A second setWebJson adds keys to the stored web object rather than replacing it.
    QVERIFY(user->setWebJson(QJsonObject{{"a", "1"}}));
    QVERIFY(user->setWebJson(QJsonObject{{"b", "2"}}));
    QCOMPARE(user->webJson(), (QJsonObject{{"a", "1"}, {"b", "2"}}));
    // The mobile object is kept apart from web: its "a" leaves web's "a" untouched.
    QVERIFY(user->setMobileJson(QJsonObject{{"a", "3"}}));
    QCOMPARE(user->mobileJson(), (QJsonObject{{"a", "3"}}));
    QCOMPARE(user->webJson().value("a").toString(), QString("1"));
}

QTEST_GUILESS_MAIN(TestSettingsJson)
#include "tst_settingsjson.moc"
