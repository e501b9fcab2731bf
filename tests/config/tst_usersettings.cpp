/*
 * Exercises UserSettings against a desktop Config started on shipped data in a fresh directory:
 * the defaults of a new object, how params, users, carats and clist rows are written, read back
 * and survive a restart, how bad stored values fall back, when filter words are derived, that a
 * failed save leaves user.db as it was, how carats are added and removed with ids kept equal to
 * positions, and that theme changes go through UiHooks. Store reads and writes rows straight
 * through its DataDir, so each check sees the store apart from UserSettings.
 */
#include "config/config.h"
#include "config/passwords.h"
#include "config/uihooks.h"
#include "fixture.h"

#include <QTest>

#include <memory>

namespace {

// A started desktop store on its own data directory.
struct Store {
    // The Config is only made if the shipped data could be written, so ok() reports a failed setup
    // instead of a Config started on an empty directory.
    Store() {
        if (dir.writeShipped())
            config = std::make_unique<Config>(false);
    }
    bool ok() const { return config && config->initialized; }
    // The store started again on the same directory.
    void restart() {
        // The old Config is destroyed before the new one opens the same files, so the new one
        // reads only what was stored.
        config.reset();
        config = std::make_unique<Config>(false);
    }
    UserSettings &user() { return config->defaultUser; }
    QString param(const QString &sec, const QString &key) const {
        const QStringList values = dir.column(
            "user.db",
            QStringLiteral("SELECT val FROM params WHERE uid = 0 AND sec = '%1' AND key = '%2'")
                .arg(sec, key));
        return values.isEmpty() ? QStringLiteral("<none>") : values.first();
    }
    void setParam(const QString &sec, const QString &key, const QString &val) {
        // INSERT OR REPLACE lets a test overwrite a row that the shipped data already holds.
        dir.exec("user.db", {QStringLiteral("INSERT OR REPLACE INTO params (uid, sec, key, val) "
                                            "VALUES (0, '%1', '%2', '%3')")
                                 .arg(sec, key, val)});
    }
    DataDir dir;
    std::unique_ptr<Config> config;
};

// Every row of the four user tables, each tagged with its table, in a fixed order, so two
// snapshots compare equal only if nothing in them changed.
QStringList userDbState(const DataDir &dir) {
    QStringList all;
    for (const char *table : {"params", "carats", "clist", "users"})
        for (const QString &row :
             dir.rows("user.db", QStringLiteral("SELECT * FROM %1 ORDER BY 1, 2, 3").arg(table)))
            all.append(QString::fromLatin1(table) + QLatin1Char(':') + row);
    return all;
}

class RecordingHooks : public UiHooks {
public:
    // Records each theme passed in and fills initialStyle only when it is empty, so a test can see
    // where that string lives.
    void applyTheme(const QString &theme, QString &initialStyle) override {
        themes.append(theme);
        if (initialStyle.isEmpty())
            initialStyle = QStringLiteral("before");
    }
    QStringList themes;
};

} // namespace

class TestUserSettings : public QObject {
    Q_OBJECT
private slots:
    void newObjectDefaults() {
        // Built without a Config, the object holds its code defaults; userWithoutRowsLoadsZeros
        // shows that a load without params leaves labor values at zero instead.
        UserSettings settings(nullptr, 7);
        QCOMPARE(settings.uid, 7);
        QCOMPARE(settings.theme, QStringLiteral("Otomatik"));
        QCOMPARE(settings.combine, 0);
        QVERIFY(!settings.autoDesc);
        QVERIFY(!settings.autoFilter);
        QVERIFY(settings.description.isEmpty());
        QCOMPARE(settings.integrator, 0);
        QVERIFY(!settings.integration);
        QCOMPARE(settings.integratorName(), QString());
        QCOMPARE(settings.labor.taxRatio, Fraction(1, 5));
        QCOMPARE(settings.labor.unitMin, 300);
        QCOMPARE(settings.labor.unitMax, 500);
        QCOMPARE(settings.labor.limit, 100);
        QCOMPARE(settings.labor.level, 3);
        QVERIFY(settings.carats.isEmpty());
    }

    void saveAndLoadRoundTrip() {
        Store store;
        QVERIFY(store.ok());
        UserSettings &user = store.user();
        user.company.company = QString::fromUtf8("Altın Kuyumculuk Ltd");
        user.company.taxNo = QStringLiteral("1234567890");
        user.company.lastName = QString::fromUtf8("Öztürk");
        user.user = QStringLiteral("kullanici");
        user.pass = QString::fromUtf8("şifre123");
        // setIntegrator(2) is what the save stores as base "edm".
        user.setIntegrator(2);
        user.theme = QStringLiteral("Fusion");
        user.combine = 2;
        user.autoDesc = true;
        user.description = QStringLiteral("NOT");
        user.labor.taxRatio = Fraction(18, 100);
        user.labor.unitMin = 250;
        // Carat 3 is turned off and carat 5 gets a 40 percent minimum; both must survive the
        // restart.
        user.carats[3].enabled = 0;
        user.carats[5].minPercent = 40;
        QVERIFY(store.config->saveUserSettings(42)); // desktop: the default user whatever uid

        const QString stored =
            store.dir.column("user.db", "SELECT pass FROM users WHERE uid = 0").value(0);
        // The password is stored encrypted, and decryptPassword with uid 0 gives the plain text
        // back.
        QVERIFY(stored != user.pass);
        QCOMPARE(decryptPassword(stored, 0), user.pass);
        QCOMPARE(store.dir.column("user.db", "SELECT base FROM users WHERE uid = 0"),
                 QStringList{"edm"});
        // The ratio 18/100 is written as the percent text "18".
        QCOMPARE(store.param("labor", "taxratio"), QStringLiteral("18"));
        QCOMPARE(store.param("company", "Company"), user.company.company);
        QCOMPARE(store.param("company", "Email"), QStringLiteral("<none>")); // empty: not written

        // restart drops the Config and reads everything from disk again.
        store.restart();
        QVERIFY(store.ok());
        UserSettings &again = store.user();
        QCOMPARE(again.company.company, QString::fromUtf8("Altın Kuyumculuk Ltd"));
        QCOMPARE(again.company.lastName, QString::fromUtf8("Öztürk"));
        QCOMPARE(again.user, QStringLiteral("kullanici"));
        QCOMPARE(again.pass, QString::fromUtf8("şifre123"));
        QCOMPARE(again.integrator, 2);
        QCOMPARE(again.theme, QStringLiteral("Fusion"));
        QCOMPARE(again.combine, 2);
        QVERIFY(again.autoDesc);
        QCOMPARE(again.description, QStringLiteral("NOT"));
        // The ratio comes back reduced: 18/100 becomes 9/50.
        QCOMPARE(again.labor.taxRatio, Fraction(9, 50));
        QCOMPARE(again.labor.unitMin, 250);
        QCOMPARE(int(again.carats[3].enabled), 0);
        QCOMPARE(int(again.carats[5].minPercent), 40);
        // Setting a minimum leaves carat 5 enabled.
        QCOMPARE(int(again.carats[5].enabled), 1);
    }

    // Each row stores one param, then checks what the loaded user holds, as text, and what a save
    // writes back; taxratio "0" and "x" load as 1/5 and save as "20", non-numeric combine and
    // unitmax load as 0, autofilter "2" loads as on and saves as "1", and an empty description
    // loads the default text, which the save then stores.
    void storedValuesRead_data() {
        QTest::addColumn<QString>("sec");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("val");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("savedBack");
        QTest::newRow("taxratio 18") << "labor"
                                     << "taxratio"
                                     << "18"
                                     << "tax"
                                     << "9/50"
                                     << "18";
        QTest::newRow("taxratio 0") << "labor"
                                    << "taxratio"
                                    << "0"
                                    << "tax"
                                    << "1/5"
                                    << "20";
        QTest::newRow("taxratio text") << "labor"
                                       << "taxratio"
                                       << "x"
                                       << "tax"
                                       << "1/5"
                                       << "20";
        QTest::newRow("combine 2") << "app"
                                   << "combine"
                                   << "2"
                                   << "combine"
                                   << "2"
                                   << "2";
        QTest::newRow("combine text") << "app"
                                      << "combine"
                                      << "x"
                                      << "combine"
                                      << "0"
                                      << "0";
        QTest::newRow("autofilter 2") << "app"
                                      << "autofilter"
                                      << "2"
                                      << "autofilter"
                                      << "1"
                                      << "1";
        QTest::newRow("empty description")
            << "app"
            << "description"
            << ""
            << "description" << QString::fromUtf8("KREDİ KARTI SATIŞI")
            << QString::fromUtf8("KREDİ KARTI SATIŞI");
        QTest::newRow("unitmax text") << "labor"
                                      << "unitmax"
                                      << "abc"
                                      << "unitmax"
                                      << "0"
                                      << "0";
    }
    void storedValuesRead() {
        QFETCH(QString, sec);
        QFETCH(QString, key);
        QFETCH(QString, val);
        QFETCH(QString, field);
        Store store;
        QVERIFY(store.ok());
        store.setParam(sec, key, val);
        // reloadDefaultUser rereads the param just written; field picks which member is turned
        // into text, the tax ratio as num/den.
        QVERIFY(store.config->reloadDefaultUser());
        const UserSettings &user = store.user();
        QString actual;
        if (field == "tax")
            actual =
                QStringLiteral("%1/%2").arg(user.labor.taxRatio.num).arg(user.labor.taxRatio.den);
        else if (field == "combine")
            actual = QString::number(user.combine);
        else if (field == "autofilter")
            actual = QString::number(int(user.autoFilter));
        else if (field == "description")
            actual = user.description;
        else if (field == "unitmax")
            actual = QString::number(user.labor.unitMax);
        QTEST(actual, "expected");
        // A save of the loaded values, unchanged, writes the savedBack text.
        QVERIFY(store.user().save());
        QTEST(store.param(sec, key), "savedBack");
    }

    void thirdRatioSavesTruncated() {
        Store store;
        QVERIFY(store.ok());
        store.user().labor.taxRatio = Fraction(1, 3);
        // 1/3 is 33.3 percent and is written as "33".
        QVERIFY(store.user().save());
        QCOMPARE(store.param("labor", "taxratio"), QStringLiteral("33"));
    }

    void userWithoutRowsLoadsZeros() {
        Store store;
        QVERIFY(store.ok());
        // uid 5 has a users row but no params, carats or clist rows.
        QVERIFY(store.dir.exec("user.db", {"INSERT INTO users (uid, name) VALUES (5, 'b')"}));
        UserSettings settings(store.config.get(), 5);
        // Such a user loads with an empty theme and labor values of 0, unlike the 300, 500 and 100
        // of a new object, while the tax ratio and description fall back to their defaults and
        // every carat is off.
        QVERIFY(settings.load());
        QCOMPARE(settings.theme, QString());
        QCOMPARE(settings.description, QString::fromUtf8("KREDİ KARTI SATIŞI"));
        QCOMPARE(settings.labor.unitMin, 0);
        QCOMPARE(settings.labor.unitMax, 0);
        QCOMPARE(settings.labor.limit, 0);
        QCOMPARE(settings.labor.taxRatio, Fraction(1, 5));
        for (const CaratConfig &carat : std::as_const(settings.carats))
            QCOMPARE(int(carat.enabled), 0);

        // No users row: nothing to log in with, the load fails.
        UserSettings missing(store.config.get(), 6);
        QVERIFY(!missing.load());
        // Saving one without a users row still writes its settings.
        missing.carats[2].enabled = 1;
        // The save writes clist as uid|cid|minperc, giving 6|2|0 for the one enabled carat.
        QVERIFY(missing.save());
        QCOMPARE(store.dir.rows("user.db", "SELECT * FROM clist WHERE uid = 6"),
                 QStringList{"6|2|0"});
    }

    void filterWords_data() {
        QTest::addColumn<QString>("filterlist");
        QTest::addColumn<QString>("autofilter");
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QStringList>("words");
        // A stored list is split on ';' with empty pieces dropped but pieces not trimmed, so "
        // VELI" keeps its blank.
        QTest::newRow("stored list") << "ALI; VELI;;"
                                     << "0"
                                     << "X"
                                     << ""
                                     << "" << QStringList{"ALI", " VELI"};
        // With no stored list and the filter off, words are derived: the company name normalized
        // with its blanks collapsed and the "Ltd Şti" part left out, then the first and last name
        // joined.
        QTest::newRow("derived") << ""
                                 << "0" << QString::fromUtf8("Altın  Işık Kuyum Ltd Şti") << "Ayşe"
                                 << QString::fromUtf8("Çelik")
                                 << QStringList{"ALTIN ISIK KUYUM", "AYSE CELIK"};
        // A last name alone still gives a word; with nothing to derive the list is empty.
        QTest::newRow("last name only") << ""
                                        << "0"
                                        << ""
                                        << "" << QString::fromUtf8("Öz") << QStringList{"OZ"};
        QTest::newRow("nothing to derive") << ""
                                           << "0"
                                           << ""
                                           << ""
                                           << "" << QStringList{};
        // With autofilter on, an empty stored list stays empty and nothing is derived.
        QTest::newRow("filter on, empty list") << ""
                                               << "1"
                                               << "Firma"
                                               << "A"
                                               << "B" << QStringList{};
    }
    void filterWords() {
        QFETCH(QString, filterlist);
        QFETCH(QString, autofilter);
        QFETCH(QString, company);
        QFETCH(QString, first);
        QFETCH(QString, last);
        Store store;
        QVERIFY(store.ok());
        store.setParam("app", "filterlist", filterlist);
        store.setParam("app", "autofilter", autofilter);
        store.setParam("company", "Company", company);
        store.setParam("company", "FirstName", first);
        store.setParam("company", "LastName", last);
        // A new object on uid 0 loads the params just written.
        UserSettings settings(store.config.get(), 0);
        QVERIFY(settings.load());
        QTEST(settings.filterWords, "words");
    }

    void filterListSavedOnlyWhenFilterOn() {
        Store store;
        QVERIFY(store.ok());
        UserSettings &user = store.user();
        user.filterWords = QStringList{"A", "B"};
        // With autoFilter off the save stores an empty filterlist though filterWords holds two
        // words; turning the filter on writes them joined with ';'.
        QVERIFY(user.save());
        QCOMPARE(store.param("app", "filterlist"), QString());
        user.autoFilter = true;
        QVERIFY(user.save());
        QCOMPARE(store.param("app", "filterlist"), QStringLiteral("A;B"));
    }

    void unchangedValueNotRewritten() {
        Store store;
        QVERIFY(store.ok());
        // Every mtime is set to a past moment so any rewrite shows as a newer one.
        QVERIFY(store.dir.exec("user.db", {"UPDATE params SET mtime = '2000-01-01 00:00:00'"}));
        UserSettings &user = store.user();
        // Writing the value already stored, and an empty value for a key without a row, leave
        // params untouched: no mtime changes and no Phone row appears.
        QVERIFY(user.writeParam("app", "theme", "Otomatik"));
        QVERIFY(user.writeParam("company", "Phone", ""));
        QCOMPARE(store.dir.column("user.db", "SELECT DISTINCT mtime FROM params"),
                 QStringList{"2000-01-01 00:00:00"});
        QCOMPARE(store.param("company", "Phone"), QStringLiteral("<none>"));
        // A changed value rewrites exactly one row.
        QVERIFY(user.writeParam("app", "theme", "Fusion"));
        QCOMPARE(store.dir.column(
                     "user.db", "SELECT COUNT(*) FROM params WHERE mtime > '2000-01-01 00:00:00'"),
                 QStringList{"1"});
        // A missing key reads as a null string, not only as an empty one.
        QCOMPARE(user.readParam("app", "nokey"), QString());
        QVERIFY(user.readParam("app", "nokey").isNull());
    }

    void failedSaveRolledBack() {
        Store store;
        QVERIFY(store.ok());
        const QStringList before = userDbState(store.dir);
        // The clist rows are written after company, users and carats rows.
        QVERIFY(store.dir.exec("user.db", {"CREATE TRIGGER block BEFORE INSERT ON clist BEGIN "
                                           "SELECT RAISE(ABORT, 'blocked'); END"}));
        UserSettings &user = store.user();
        user.company.company = QStringLiteral("Yeni Firma");
        user.user = QStringLiteral("yeni");
        user.pass = QStringLiteral("parola");
        user.carats[2].name = QStringLiteral("değişti");
        user.description = QStringLiteral("yeni not");
        QString reason;
        // The reason names the clist step and carries the trigger's message.
        QVERIFY(!store.config->saveUserSettings(0, &reason));
        QVERIFY2(reason.startsWith(QLatin1String("Failed to save clist cid")) &&
                     reason.contains(QLatin1String("blocked")),
                 qPrintable(reason));
        // All four tables match the snapshot, so the company, users and carats writes were rolled
        // back together with the failed one.
        QCOMPARE(userDbState(store.dir), before);

        // The connection is usable again afterwards.
        QVERIFY(store.dir.exec("user.db", {"DROP TRIGGER block"}));
        // The same in-memory changes save once the trigger is gone.
        QVERIFY(user.save());
        QCOMPARE(store.param("company", "Company"), QStringLiteral("Yeni Firma"));
    }

    void caratList() {
        Store store;
        QVERIFY(store.ok());
        // Carat 10 has a 35/10 grammage and carat 11 a zero denominator; clist adds a 300 minimum
        // for 10 and rows for cid 12 and -1, which name no carat.
        QVERIFY(store.dir.exec("user.db", {"INSERT INTO carats VALUES (10, 9, 'Dokuz', '', '', 35, "
                                           "10, 0)",
                                           "INSERT INTO carats VALUES (11, 14, 'Sıfır', '', '', 5, "
                                           "0, 0)",
                                           "INSERT INTO clist VALUES (0, 10, 300)",
                                           "INSERT INTO clist VALUES (0, 12, 5)",
                                           "INSERT INTO clist VALUES (0, -1, 5)"}));
        // reloadCarats rebuilds the list from these rows: ids 0 to 11 give 12 entries.
        store.config->reloadCarats();
        const QList<CaratConfig> &carats = store.user().carats;
        QCOMPARE(carats.size(), 12);
        const CaratConfig &k22 = carats[1];
        QCOMPARE(k22.carat, 22);
        QCOMPARE(int(k22.type), int(CaratConfig::Gram));
        QCOMPARE(k22.grammage, Fraction(1, 1));
        QCOMPARE(int(k22.percentBase), 99);
        QCOMPARE(k22.fineness, Fraction(229, 250));
        QCOMPARE(carats[2].fineness, Fraction(117, 200));
        const CaratConfig &quarter = carats[7];
        QCOMPARE(int(quarter.type), int(CaratConfig::Piece));
        // A Piece carat carries its grammage as a fraction, 7/4 here.
        QCOMPARE(quarter.grammage, Fraction(7, 4));
        QCOMPARE(int(quarter.percentBase), 100);
        const CaratConfig &nine = carats[10];
        QCOMPARE(nine.fineness, Fraction(0, 1)); // no milyem row
        // 35/10 is reduced to 7/2, and its clist row enables the carat.
        QCOMPARE(nine.grammage, Fraction(7, 2));
        QCOMPARE(int(nine.enabled), 1);
        // The stored 300 becomes 300 - 256 = 44.
        QCOMPARE(int(nine.minPercent), 44); // 300 kept in 8 bits
        const CaratConfig &zeroDen = carats[11];
        // A zero denominator is kept as read, 5/0, neither reduced nor refused.
        QCOMPARE(zeroDen.grammage.num, qint64(5));
        QCOMPARE(zeroDen.grammage.den, qint64(0));

        QVERIFY(store.user().save());
        // The save writes the reduced 7/2 for carat 10 and writes carat 11 as 5|1.
        QCOMPARE(store.dir.rows("user.db", "SELECT cfnum, cfden FROM carats WHERE id IN (1, 7, 10, "
                                           "11) ORDER BY id"),
                 (QStringList{"0|1", "7|4", "7|2", "5|1"}));
        QCOMPARE(store.dir.column("user.db", "SELECT cid FROM clist WHERE uid = 0 AND cid > 9"),
                 QStringList{"10"}); // the rows outside the list are gone
    }

    void caratIdZeroNeverSaved() {
        Store store;
        QVERIFY(store.ok());
        UserSettings &user = store.user();
        // Carat 0 is changed both in the field clist stores and in its name.
        user.carats[0].enabled = 1;
        user.carats[0].name = QStringLiteral("changed");
        QVERIFY(user.save());
        // The save leaves the shipped carat 0 row as it was and adds no clist row for it.
        QCOMPARE(store.dir.column("user.db", "SELECT cname FROM carats WHERE id = 0"),
                 QStringList{QString::fromUtf8("Ödeme")});
        QCOMPARE(store.dir.column("user.db", "SELECT COUNT(*) FROM clist WHERE cid = 0"),
                 QStringList{"0"});
    }

    void addCaratTakesNextId() {
        Store store;
        QVERIFY(store.ok());
        // A new carat takes one past the highest id, 10 after the shipped 0 to 9; on an empty
        // table it takes 1, so id 0 is not handed out.
        QCOMPARE(store.config->addCarat(9, "Dokuz", "", "", 0, 1, 0), 10);
        QVERIFY(store.dir.exec("user.db", {"DELETE FROM carats"}));
        QCOMPARE(store.config->addCarat(9, "Dokuz", "", "", 0, 1, 0), 1);
        QCOMPARE(store.config->caratValues(), (QList<qint32>{8, 14, 18, 21, 22, 24}));
    }

    void removeCaratKeepsIdsAsPositions() {
        Store store;
        QVERIFY(store.ok());
        // uid 8 gets rows for cid 3 and 4, and uid 0's cid 4 gets a 30 minimum, so the renumbering
        // can be followed through both users.
        QVERIFY(store.dir.exec(
            "user.db", {"INSERT INTO clist VALUES (8, 3, 0)", "INSERT INTO clist VALUES (8, 4, 25)",
                        "UPDATE clist SET minperc = 30 WHERE uid = 0 AND cid = 4"}));
        QVERIFY(store.config->removeCarat(3)); // 8 Ayar
        // Removing id 3 shifts every higher id down by one, so ids stay 0 to 8 and equal
        // positions, and id 3 now holds the carat that followed.
        QCOMPARE(store.dir.column("user.db", "SELECT id FROM carats ORDER BY id"),
                 (QStringList{"0", "1", "2", "3", "4", "5", "6", "7", "8"}));
        QCOMPARE(store.dir.column("user.db", "SELECT cname FROM carats WHERE id = 3"),
                 QStringList{"18 Ayar"});
        // uid 8's row for the removed carat is deleted and its cid 4 row becomes cid 3 with its 25
        // kept.
        QCOMPARE(store.dir.rows("user.db", "SELECT cid, minperc FROM clist WHERE uid = 8"),
                 QStringList{"3|25"});
        QCOMPARE(store.dir.column("user.db", "SELECT cid FROM clist WHERE uid = 0 ORDER BY cid"),
                 (QStringList{"1", "2", "3", "4", "5", "6", "7", "8"}));

        const QList<CaratConfig> &carats = store.user().carats;
        QCOMPARE(carats.size(), 9);
        for (int k = 0; k < carats.size(); ++k)
            QCOMPARE(int(carats[k].id), k);
        QCOMPARE(carats[3].carat, 18);
        // The default user's list follows: position 3 holds the 18 carat with the 30 minimum that
        // was on cid 4.
        QCOMPARE(int(carats[3].minPercent), 30);

        // A save of the reloaded list does not bring the removed carat back.
        QVERIFY(store.user().save());
        // The table still holds 9 rows after that save.
        QCOMPARE(store.dir.column("user.db", "SELECT COUNT(*) FROM carats"), QStringList{"9"});

        const QStringList before = userDbState(store.dir);
        QVERIFY(store.config->removeCarat(60)); // no such row: nothing changes
        QString why;
        // Carat 0 is refused with a reason, and neither call changes any table.
        QVERIFY(!store.config->removeCarat(0, &why));
        QCOMPARE(why, QStringLiteral("Carat 0 cannot be removed"));
        QCOMPARE(userDbState(store.dir), before);
    }

    void themeGoesThroughHooks() {
        RecordingHooks hooks;
        // The hooks are installed before the Store so Config reaches them, and removed only after
        // the Store is gone.
        setUiHooks(&hooks);
        {
            Store store;
            QVERIFY(store.ok());
            // While initialized is false, applyTheme does not reach the hooks.
            store.config->initialized = false;
            store.config->applyTheme();
            QVERIFY(hooks.themes.isEmpty());
            store.config->initialized = true;
            // setTheme sets the user's theme and applies it through the hooks at once.
            store.config->setTheme(QStringLiteral("Fusion"));
            QCOMPARE(store.user().theme, QStringLiteral("Fusion"));
            QCOMPARE(hooks.themes, QStringList{"Fusion"});
            // The hook wrote into the initialStyle it was given and the value shows on Config, so
            // Config passes its own member.
            QCOMPARE(store.config->initialStyle, QStringLiteral("before"));
            QCOMPARE(store.param("app", "theme"), QStringLiteral("Otomatik")); // not saved
        }
        setUiHooks(nullptr);
    }
};

QTEST_GUILESS_MAIN(TestUserSettings)
#include "tst_usersettings.moc"
