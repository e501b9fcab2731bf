// Word groups and a small name dictionary for the parser tests, shaped like a
// shop's configuration. Every name is invented.
#pragma once

#include "statement/statementparser.h"

#include <memory>

// Test helper that collects word groups and a name dictionary. words() and name() return the setup
// itself, so calls can be chained, and parser() builds a StatementParser from what was collected.
struct ParserSetup {
    WordGroupArray groups;
    QHash<QByteArray, NameInfo> dictionary;

    // Every group is first filled from makeWordGroup, so any group that words() never touches
    // keeps that default.
    ParserSetup() {
        for (int id = 0; id < WordGroupCount; ++id)
            groups[size_t(id)] = makeWordGroup(id);
    }

    ParserSetup &words(int id, const QList<QByteArray> &list) {
        // Replaces the group's whole word list rather than adding to it.
        groups[size_t(id)].words = list;
        return *this;
    }
    ParserSetup &name(const QByteArray &word, int givenName, int surname) {
        // QHash::insert overwrites an existing entry, so naming the same word twice keeps only the
        // last values.
        dictionary.insert(word, NameInfo{givenName, surname});
        return *this;
    }

    std::unique_ptr<StatementParser> parser() const {
        // Passes the address of this setup's dictionary, not a copy of it.
        return std::make_unique<StatementParser>(nullptr, groups, &dictionary);
    }

    static ParserSetup bank() {
        ParserSetup setup;
        setup.words(FilterWord, {"POS*", "*IADE*", "UCRETI", "KREDI KARTI"})
            .words(SelectNext, {"GONDEREN", "ALICI", "GONDEREN ADI"})
            .words(SelectPrev, {"TARAFINDAN", "ADINA", "HESABINDAN GELEN"})
            .words(IgnoreNext, {"ACIKLAMA", "*REF*", "FATURA NO"})
            .words(CompFields, {"KUYUMCULUK", "LTD", "STI", "TICARET", "AS", "SANAYI"})
            .words(SuspFields, {"ODEMESI", "BILEZIK", "KOLYE", "YUZUK", "ALTIN", "INTERNET",
                                "MOBIL", "SUBE", "KUNYE", "CEYREK"})
            .words(EraseField,
                   {"HAVALE", "EFT", "FAST", "GELEN", "GIDEN", "*ODEME*", "VKN", "TCKN"});
        for (const char *given :
             {"AHMET", "AYSE", "MEHMET", "KAYRA", "SULE", "NAZLI", "HUSEYIN", "GULSEN", "ALI"})
            setup.name(given, 10, 0);
        for (const char *surname :
             {"YILMAZ", "DENEME", "ORNEK", "ORNEKOGLU", "TESTOGLU", "DENEMECI", "DENEMEOGLU"})
            setup.name(surname, 0, 8);
        // Unlike the lists above, which set one field and leave the other at zero, these two words
        // get nonzero values in both fields.
        setup.name("CICEK", 4, 3).name("ISIK", 3, 4);
        return setup;
    }
};
