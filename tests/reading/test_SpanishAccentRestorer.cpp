#include "reading/SpanishAccentRestorer.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace quillstone;

TEST(SpanishAccentRestorer, RestoresOnlyWhatTheWordListTellsForSure)
{
    // A small list shaped like Debian's: lower-case words, some accented.
    const SpanishAccentRestorer restorer({"número", "cláusula", "señor", "resolución", "doña", "dona", "esta", "está",
                                          "árbitro", "arbitró", "año", "ano", "artículo", "con", "el", "Madrid",
                                          "indemnización", "código", "senior", "solícita",
                                          "solicitar", "según", "pingüino"});
    struct Case {
        const char* read;
        const char* expected;
    };
    for (const Case& c : {
             Case{"Numero de protocolo", "Número de protocolo"},
             Case{"CLAUSULA PRIMERA", "CLÁUSULA PRIMERA"},
             Case{"ARTiCULO 5", "ARTÍCULO 5"},          // an accented capital read as a small letter
             Case{"el senor y la SENORA", "el señor y la SENORA"}, // only listed words change
             Case{"resoluci6n firme", "resolución firme"}, // an ó read as a 6
             Case{"c0n el", "con el"},                  // a 0 that makes a plain word
             Case{"Dona Ana", "Dona Ana"},              // "dona" is a word of its own
             Case{"esta parte", "esta parte"},          // "esta" and "está": both words
             Case{"el arbitro", "el arbitro"},          // "árbitro" or "arbitró": not sure
             Case{"las clausulas", "las cláusulas"},    // plural of a word ending in a vowel
             Case{"los anos", "los anos"},              // "ano" is a word: its plural is not guessed
             Case{"cinco anios y un anio", "cinco años y un año"}, // an ñ read as "ni"
             Case{"el senior", "el senior"},            // a word as read is never changed
             Case{"nos solicita", "nos solicita"},      // a form of a listed verb is a word
             Case{"segün el pingüino", "según el pingüino"}, // a ü where an ú was printed
             Case{"indemnización ya leida", "indemnización ya leida"}, // read accents kept, unknown words too
             Case{"Codigo, art5 y 2024.", "Código, art5 y 2024."},
             Case{"", ""},
         }) {
        EXPECT_EQ(restorer.restore(c.read), c.expected) << c.read;
    }
}

TEST(SpanishAccentRestorer, WithoutAWordListTextIsLeftAsItIs)
{
    const SpanishAccentRestorer none = SpanishAccentRestorer::fromWordList("/nonexistent/word/list");
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.restore("Numero de clausula"), "Numero de clausula");
    // The system list setup installs restores a common legal word.
    if (std::filesystem::exists(SpanishAccentRestorer::kSystemWordList)) {
        const SpanishAccentRestorer system = SpanishAccentRestorer::fromWordList(SpanishAccentRestorer::kSystemWordList);
        EXPECT_EQ(system.restore("la indemnizacion"), "la indemnización");
    }
}
