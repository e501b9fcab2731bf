// What of a sender name candidate is the sender's name: the bank's name
// printed before it, and the labels, channel words and notes at its edges,
// are not; a trade name keeps its own words. And which numbers a line marks
// as the receiver's, which are never a sender's.
#pragma once

#include "config/nameinfo.h"
#include "statement/readingstop.h"
#include "statement/row.h"
#include "statement/wordtable.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QVarLengthArray>

#include <cstdint>

// Words as views into their text.
using WordSpans = QVarLengthArray<QByteArrayView, 16>;

// The words of a text split at each space, as QByteArray::split gives them.
WordSpans spacedWords(QByteArrayView text);

// An identity or tax number's label ("TCKN", "VKN", "VERGI").
bool isIdentityLabel(QByteArrayView word);

// Whether the cell ends with an identity label.
bool endsWithIdentityLabel(QByteArrayView cell);

// Whether the cell labels a party's account, number, branch or bank rather
// than its name ("IBAN", "TCKN", "HESAP NO", "MUSTERI NO"): after a word
// that marks the next field as the sender ("GONDEREN"), such a cell makes
// a label and the name stands elsewhere.
bool isDetailLabel(QByteArrayView cell);

// Whether the number after the cell is the receiver's: the cell ends with
// the receiver's label ("ALICI VKN"), or, when the cell before did, it holds
// only identity labels ("ALICI VKN" then "TCKN").
bool isReceiverLabel(QByteArrayView cell, bool afterReceiverLabel);

// A number that the rows of several different senders carry is the
// receiver's (the shop's own, printed beside every payment), not theirs: it
// leaves those rows, but for a row whose line labels it as its sender's.
// Stopped, it leaves the rows half looked at: they are then for no one.
void dropReceiverNumbers(QList<Row> &rows, const ReadingStop *stop = nullptr);

class NameRules {
public:
    // The flags of the word table that say what a word is.
    struct Flags {
        uint32_t business = 0;    // a word of trade names
        uint32_t note = 0;        // a word unexpected in a name
        uint32_t startMarker = 0; // a marker of the word groups at a text's start
        uint32_t endMarker = 0;   // at its end
    };
    // The dictionary tells given names and surnames; null for none. The
    // channel phrases are the two-word phrases a channel is written in
    // ("EFT GELEN").
    NameRules(const WordTable &words, Flags flags, const QHash<QByteArray, NameInfo> *names,
              const QList<QByteArray> &channels)
        : table(words)
        , bits(flags)
        , dictionary(names)
        , channelPhrases(channels) {}

    // The name the candidate holds; empty when it names only a bank.
    QByteArray nameOf(const QByteArray &candidate) const;
    // Whether the channel word the words begin with is a trade name's own
    // ("HAVALE LOJISTIK", "FAST KARGO TASIMACILIK LTD STI"): a trade name is
    // never made of business words alone, and one that ends in a company
    // form may begin with a channel word that is an ordinary word too, but
    // not one that makes a channel's phrase with the word before it ("EFT"
    // then "GELEN ...").
    bool ownsFirstWord(QByteArrayView words, QByteArrayView wordBefore) const;
    // What the dictionary tells of the word; nothing without one.
    NameInfo nameInfo(QByteArrayView word) const;

private:
    bool isBusiness(QByteArrayView word) const { return table.flags(word) & bits.business; }
    bool isNote(QByteArrayView word) const { return table.flags(word) & bits.note; }
    // Whether the words, separated by single spaces, are all business words.
    bool allBusiness(QByteArrayView words) const;
    // Whether the channel word is a trade name's own although the words after
    // it are not business words alone, given the word after it and the
    // name's last word.
    bool ownsBeforeCompanyForm(QByteArrayView channel, QByteArrayView next,
                               QByteArrayView last) const;
    // Whether the two words make a channel's phrase.
    bool isChannelPhrase(QByteArrayView first, QByteArrayView second) const;
    // A trade name, or a person's given name to surname.
    bool isCompleteName(const QByteArrayView *first, const QByteArrayView *end) const;
    // The words first to end - 1 without a note at their start or end.
    void dropNotes(const WordSpans &words, qsizetype &first, qsizetype &end) const;

    const WordTable &table;
    const Flags bits;
    const QHash<QByteArray, NameInfo> *dictionary;
    const QList<QByteArray> &channelPhrases;
};
