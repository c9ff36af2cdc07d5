/*
 * Loads generated cabin configurations and checks whether each one is accepted and, if not, which
 * line the log holds. CabinConfig builds the text, LoadRun passes it to the loader and gives back
 * the log, and what was declared is read from the global cabin. A parameterised test runs a table
 * of single-block variations on a two-module base, and the tests after it push names, lists and
 * tables to their limits. The last test calls splitList directly, without a load, to fix how a
 * list is cut into tokens.
 */
#include <gtest/gtest.h>

#include <string>

#include "../support/cabin_config.h"
#include "config/declarations.h"
#include "core/records.h"
#include "core/state.h"

namespace zrn {
namespace {

using test::CabinConfig;
using test::LoadRun;

// One row of the table: a block of module 1 and the result of loading it. The message field also
// carries the verdict, so a row cannot expect a failure without naming the line that explains it.
struct DeclCase {
  // Only the part after IP_1_ is given: BO stands for the key IP_1_BO.
  const char* key;      // block of module 1, or nullptr for none
  // Absent and empty are different inputs: a null pointer removes the key, while an empty string
  // keeps the key with no text after it. CHAR accepts both.
  const char* value;    // nullptr: the key is absent
  // The type decides the limits. A GAS maximum of 9.5 passes on type 1, while 5.5 is refused on
  // type 7, whose maximum is 5.
  int type;             // type of module 1
  const char* message;  // expected line (UTF-8); nullptr: the load succeeds
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of DeclCase. Without it a failing row would be shown as the raw bytes of the struct. Both
// pointers can be null and are replaced before streaming, because streaming a null char pointer is
// undefined.
void PrintTo(const DeclCase& c, std::ostream* os) {
  *os << "IP_1_" << (c.key ? c.key : "") << "=" << (c.value ? c.value : "(absent)");
}

// The fixture holds no state: each case builds its own configuration and run in the test body, and
// only the parameter differs.
class Declarations : public ::testing::TestWithParam<DeclCase> {};

// Module 0 declares LAMP1 (BO) so that duplicates across modules show.
TEST_P(Declarations, AcceptOrRejectWithTheirMessage) {
  const DeclCase& c = GetParam();
  CabinConfig cfg;
  // The base is set up first, so the row's own block is applied on top of it. Module 0 has type 1
  // in each row, which leaves module 1 as the only thing that varies.
  cfg.modules(2).module(0, "127.0.0.1", 1).module(1, "127.0.0.2", c.type).block(0, "BO", "LAMP1,0");
  if (c.key) {
    // Leaving the key out of the calls is not the same as erasing it: the helper may already have
    // written the block, so a row for an absent key removes it explicitly.
    if (c.value) cfg.block(1, c.key, c.value);
    else cfg.erase("VP_MAP_SETTINGS", std::string("IP_1_") + c.key);
  }
  LoadRun run;
  const bool ok = run.load(cfg.text());
  // A null message means success, so a row fails here both when a bad block is accepted and when a
  // good one is refused.
  EXPECT_EQ(ok, c.message == nullptr);
  if (c.message) {
    // The last line logged is shown as a hint when the expected one is missing. The emptiness
    // check comes first because back() on an empty log is undefined.
    EXPECT_TRUE(run.logged(c.message)) << "last line: " << (run.log().empty() ? "" : run.log().back());
  }
}

// Cases are named by position, case0 onwards, since keys and values hold characters that a test
// name may not contain; a row inserted in the middle renames those after it. Several rows differ
// in one detail only. Names are compared without regard to case, so lamp1 collides with LAMP1. A
// center point must lie between minimum and maximum: with 0.5 to 4.5, both 4.9 and 0.4 are
// refused. A blank before a BO flag or a BEHAVIOUR is an error.
INSTANTIATE_TEST_SUITE_P(
    Blocks, Declarations,
    ::testing::Values(
        // absent blocks
        DeclCase{"BO", nullptr, 1, "Error parseando el fichero. Bloque IP_1_BO. Problema de cadena vacia"},
        DeclCase{"BI", nullptr, 1, "Error parseando el fichero. Bloque IP_1_BI. Problema de cadena vacia"},
        DeclCase{"AI", nullptr, 1, "Error parseando el fichero. Bloque IP_1_AI. Problema de cadena vacia."},
        DeclCase{"PWM", nullptr, 1, "Error parseando el fichero. Bloque IP_1_PWM. Problema de cadena vacia"},
        DeclCase{"RELAY", nullptr, 1, "Error parseando el fichero. Bloque IP_1_RELAY. Problema de cadena vacia"},
        DeclCase{"CHAR", nullptr, 1, nullptr}, DeclCase{"CHAR", "", 1, nullptr},
        DeclCase{"BO", "error", 1, "Error parseando el fichero. Bloque IP_1_BO. Problema de cadena vacia"},
        // BO and BI
        DeclCase{"BO", "L2,1,,::[VOID],L3,0", 1, nullptr},
        DeclCase{"BO", "L2", 1, "Error parseando el fichero. Bloque IP_1_BO. Señal L2. Falta el valor (0 normal, 1 invertida)"},
        DeclCase{"BO", "L2,2", 1, "Error parseando el fichero. Bloque IP_1_BO. Señal error: L2"},
        DeclCase{"BO", "L2, 1", 1, "Error parseando el fichero. Bloque IP_1_BO. Señal error: L2"},
        DeclCase{"BO", "lamp1,0", 1, "Error parseando el fichero. Bloque IP_1_BO. La señal lamp1 ya estaba declarada"},
        DeclCase{"BI", "VOID,0", 1, "Error parseando el fichero. Bloque IP_1_BI. Señal error: VOID. Señal ya declarada anteriormente."},
        DeclCase{"BI", "B1,0,B1,1", 1, "Error parseando el fichero. Bloque IP_1_BI. Señal error: B1. Señal ya declarada anteriormente."},
        DeclCase{"BI", "B1,x", 1, "Error parseando el fichero. Bloque IP_1_BI. Señal error: B1"},
        // AI on a type-3 module: 5 V on channels 0 to 3, 24 V from channel 4
        DeclCase{"AI", "GAS,0.5,4.5,0,0", 3, nullptr},
        DeclCase{"AI", "[VOID],[VOID],[VOID],[VOID],GAS,0.5,20,0,0", 3, nullptr},
        DeclCase{"AI", "GAS,0.5,6,0,0", 3,
                 "Error parseando el fichero. Bloque IP_1_AI. Señal GAS. Ojo al valor de voltaje máximo definido. Valor "
                 "fuera de rango para el módulo declarado (máximo 5 para el MODULE_TYPE declarado (3)"},
        DeclCase{"AI", "GAS,0.5,9.5,0,0", 1, nullptr},
        DeclCase{"AI", "GAS,0.5,5.5,0,0", 7,
                 "Error parseando el fichero. Bloque IP_1_AI. Señal GAS. Ojo al valor de voltaje máximo definido. Valor "
                 "fuera de rango para el módulo declarado (máximo 5 para el MODULE_TYPE declarado (7)"},
        DeclCase{"AI", "GAS,-1,4,0,0", 3,
                 "Error parseando el fichero. Bloque IP_1_AI. Señal GAS. Ojo al valor mínimo definido. Valor fuera de "
                 "rango para el módulo declarado (mínimo 0, máximo 5 para el MODULE_TYPE declarado (3))"},
        DeclCase{"AI", "GAS,4.5,0.5,0,0", 3, "Error parseando el fichero. Bloque IP_1_AI. Señal GAS. Ojo al valor mínimo definido. Esta por encima del máximo"},
        DeclCase{"AI", "GAS,2,2,0,0", 3, "Error parseando el fichero. Bloque IP_1_AI. Señal GAS. Ojo al valor mínimo definido. Esta por encima del máximo"},
        DeclCase{"AI", "GAS", 3, "Error parseando el fichero. Bloque IP_1_AI. Señal GAS. Ojo al valor mínimo definido. Esta por debajo de 0."},
        DeclCase{"AI", "GAS,1", 3, "Error parseando el fichero. Bloque IP_1_AI. Señal GAS. Ojo al valor máximo definido. Esta por debajo de 0."},
        DeclCase{"AI", "GAS,0.5,4.5", 3, "Error parseando el fichero. Bloque IP_1_AI. Señal GAS. Falta el deadzone"},
        DeclCase{"AI", "GAS,0.5,4.5,5@2.5", 3, "Error parseando el fichero. Bloque IP_1_AI. Señal GAS. Falta el BEHAVIOUR"},
        DeclCase{"AI", "GAS,0.5,4.5,5@4.9,1", 3, "Error parseando el fichero. Bloque IP_1_AI. Señal GAS. Ojo al center point @ definido. Fuera de limites."},
        DeclCase{"AI", "GAS,0.5,4.5,5@0.4,1", 3, "Error parseando el fichero. Bloque IP_1_AI. Señal GAS. Ojo al center point @ definido. Fuera de limites."},
        DeclCase{"AI", "GAS,0.5,4.5,101,1", 3, "Error parseando el fichero. Bloque IP_1_AI. Señal GAS. Ojo al deadzone definido. Fuera de limites"},
        DeclCase{"AI", "GAS,0.5,4.5,-1,1", 3, "Error parseando el fichero. Bloque IP_1_AI. Señal GAS. Ojo al deadzone definido. Fuera de limites"},
        DeclCase{"AI", "GAS,0.5,4.5,@3,1", 3, nullptr},  // "@" first: the whole token is the dead zone (reads 0)
        DeclCase{"AI", "GAS,0.5,4.5,0,5", 3, "Error parseando el fichero. Bloque IP_1_AI. Señal GAS. Ojo al BEHAVIOUR definido"},
        DeclCase{"AI", "GAS,0.5,4.5,0, 1", 3, "Error parseando el fichero. Bloque IP_1_AI. Señal GAS. Ojo al BEHAVIOUR definido"},
        DeclCase{"AI", "GAS,0.5,4.5,0,4,gas,0.5,4.5,0,4", 3, "Error parseando el fichero. Bloque IP_1_AI. Señal gas ya esta declarada anteriormente"},
        DeclCase{"AI", "GAS,0.5,30,0,0", -2, "Error parseando el fichero. Bloque IP_1_AI. Señal GAS. Ojo al valor de voltaje máximo definido. Valor "
                 "fuera de rango para el módulo declarado (máximo 24 para el MODULE_TYPE declarado (-2)"},
        // PWM, RELAY, CHAR
        DeclCase{"PWM", "FAN,1,FAN2,0", 1, nullptr},
        DeclCase{"PWM", "FAN,1.5", 1, "Error parseando el fichero. Bloque IP_1_PWM. Señal FAN. Ojo al factor definido. Debe estar entre 0 y 1"},
        DeclCase{"PWM", "FAN", 1, "Error parseando el fichero. Bloque IP_1_PWM. Señal FAN. Falta el factor (de 0 a 1)"},
        DeclCase{"PWM", "LAMP1,0.5", 1, "Error parseando el fichero. Bloque IP_1_PWM. Señal LAMP1 ya se habia declarado anteriormente"},
        DeclCase{"RELAY", "LAMP1", 1, "Error parseando el fichero. Bloque IP_1_RELAY. Señal LAMP1 ya se habia declarado anteriormente"},
        DeclCase{"CHAR", "Lamp1", 1, "Error parseando el fichero. Bloque IP_1_CHAR. Señal Lamp1 ya se habia declarado anteriormente"},
        // VIRTUAL families
        DeclCase{"INPUT_SIGNAL_BIN0", "lamp1", 99, "Error parseando el fichero. Bloque IP_1_INPUT_SIGNAL_BIN. La señal lamp1 ya estaba declarada"},
        DeclCase{"OUTPUT_SIGNAL_BIN199", "LAMP1", 99, "Error parseando el fichero. Bloque IP_1_OUTPUT_SIGNAL_BIN. La señal LAMP1 ya estaba declarada"},
        DeclCase{"INPUT_SIGNAL_FLOAT7", "LAMP1", 120, "Error parseando el fichero. Bloque IP_1_INPUT_SIGNAL_FLOAT. La señal LAMP1 ya estaba declarada"},
        DeclCase{"OUTPUT_SIGNAL_FLOAT0", "LAMP1", 99, "Error parseando el fichero. Bloque IP_1_OUTPUT_SIGNAL_FLOAT. La señal LAMP1 ya estaba declarada"},
        DeclCase{"OUTPUT_SIGNAL_CHAR0", "LAMP1", 99, "Error parseando el fichero. Bloque IP_1_OUTPUT_SIGNAL_CHAR. La señal LAMP1 ya estaba declarada"},
        DeclCase{"OUTPUT_SIGNAL_CHAR200", "LAMP1", 99, nullptr},  // positions stop at 199
        DeclCase{"OUTPUT_SIGNAL_CHAR0", "", 99, nullptr},
        // names at the limit
        DeclCase{"BO", "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN,0", 1, nullptr},
        DeclCase{"BO", "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNX,0", 1,
                 "Error parseando el fichero. Bloque IP_1_BO. El nombre de señal "
                 "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNX tiene más de 49 caracteres"},
        DeclCase{"RELAY", "RRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRR", 1,
                 "Error parseando el fichero. Bloque IP_1_RELAY. El nombre de señal "
                 "RRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRR tiene más de 49 caracteres"},
        DeclCase{"OUTPUT_SIGNAL_BIN0", "VVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVV", 99,
                 "Error parseando el fichero. Bloque IP_1_OUTPUT_SIGNAL_BIN. El nombre de señal "
                 "VVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVV tiene más de 49 caracteres"}),
    [](const ::testing::TestParamInfo<DeclCase>& i) { return "case" + std::to_string(i.index); });

// A long name is never cut into a declared one: LAMP1 + 45 characters must not become LAMP1.
TEST(DeclarationLimits, LongNameIsNotCutIntoAnother) {
  CabinConfig cfg;
  // This name has 5 + 45 = 50 characters, one over the limit. The name declared before it has 5 +
  // 44 = 49 and equals the first 49 of this one, so cutting would turn the second into a duplicate
  // of the first.
  const std::string longName = "LAMP1" + std::string(45, 'x');
  cfg.modules(1).module(0, "127.0.0.1", 1).block(0, "BO", "LAMP1" + std::string(44, 'x') + ",0," + longName + ",0");
  LoadRun run;
  EXPECT_FALSE(run.load(cfg.text()));
  // The failure does not undo what was declared before it: the 49-character name keeps channel 0.
  EXPECT_EQ(cabin.signals.find(longName.substr(0, 49))->channel, 0);
  // The refused name left no trace in the channel table either, as slot 1 still reads END.
  EXPECT_STREQ(cabin.names.channel(0, kKindBO, 1), "END");
}

// Builds a list of n numbered signals starting at from, where tail carries the fields that follow
// each name. For example, prefix L, from 0, n 2 and tail ",0" give "L0,0,L1,0". An n of zero gives
// an empty string.
std::string list(const char* prefix, int from, int n, const char* tail) {
  std::string s;
  // The comma goes between signals but not after the last one, so a caller can append its own
  // continuation, as the row with 101 channels does with ",[VOID]".
  for (int i = from; i < from + n; ++i) s += std::string(prefix) + std::to_string(i) + tail + (i + 1 < from + n ? "," : "");
  return s;
}

// Two separate limits are tested. One counts the channels of a single block, where a [VOID] entry
// takes a place too: 100 signals plus one [VOID] are 101 channels. The other counts the signals of
// a kind over the whole configuration: 60 on module 0 and 41 on module 1 stay below 100 each, yet
// add up to 101. Numbering starts at 0, so the message names L100 as the first signal too many,
// and P20 for the 21st PWM.
TEST(DeclarationLimits, TablesAreNeverOverrun) {
  struct {
    const char* what;
    CabinConfig cfg;
    const char* message;
  } cases[] = {
      {"100 channels fit", CabinConfig().modules(1).module(0, "127.0.0.1", 1).block(0, "BO", list("L", 0, 100, ",0")),
       nullptr},
      {"101 channels", CabinConfig().modules(1).module(0, "127.0.0.1", 1).block(0, "BO", list("L", 0, 100, ",0") + ",[VOID]"),
       "Error parseando el fichero. Bloque IP_0_BO. Hay más de 100 canales declarados"},
      {"101 BO over two modules",
       CabinConfig().modules(2).module(0, "127.0.0.1", 1).module(1, "127.0.0.2", 1)
           .block(0, "BO", list("L", 0, 60, ",0")).block(1, "BO", list("L", 60, 41, ",0")),
       "Error parseando el fichero. Bloque IP_1_BO. Señal L100. La configuración admite como máximo 100 señales BO"},
      {"21 PWM", CabinConfig().modules(1).module(0, "127.0.0.1", 1).block(0, "PWM", list("P", 0, 21, ",0.5")),
       "Error parseando el fichero. Bloque IP_0_PWM. Señal P20. La configuración admite como máximo 20 señales PWM"},
      {"101 AI", CabinConfig().modules(2).module(0, "127.0.0.1", 1).module(1, "127.0.0.2", 1)
           .block(0, "AI", list("A", 0, 100, ",0,1,0,0")).block(1, "AI", "A100,0,1,0,0"),
       "Error parseando el fichero. Bloque IP_1_AI. Señal A100. La configuración admite como máximo 100 señales AI"},
  };
  for (auto& c : cases) {
    LoadRun run;
    EXPECT_EQ(run.load(c.cfg.text()), c.message == nullptr) << c.what;
    // Checking the text as well shows that the intended limit stopped the load, as the channel
    // limit and the signal limit report different lines.
    if (c.message) {
      EXPECT_TRUE(run.logged(c.message)) << c.what << ": " << run.log().back();
    }
  }
}

// Fills the table of VIRTUAL signals exactly and then adds one more, so both sides of the limit
// are seen with the same configuration.
TEST(DeclarationLimits, FourHundredVirtualSignalsAtMost) {
  CabinConfig cfg;
  cfg.modules(2).module(0, "127.0.0.1", 99).module(1, "127.0.0.2", 99);
  // Positions 0 to 199 are all that one family has on a module, so two families are filled, one on
  // each module: 200 + 200 = 400.
  for (int j = 0; j < 200; ++j) {
    cfg.block(0, std::string("INPUT_SIGNAL_BIN").append(std::to_string(j)), std::string("I").append(std::to_string(j)));
    cfg.block(1, std::string("OUTPUT_SIGNAL_FLOAT").append(std::to_string(j)), std::string("F").append(std::to_string(j)));
  }
  LoadRun run;
  // An assertion is needed here, because the lookup further down is dereferenced and finds nothing
  // if the load failed.
  ASSERT_TRUE(run.load(cfg.text()));
  EXPECT_EQ(virtualSignalCount(), 400);
  EXPECT_EQ(cabin.signals.find("F199")->channel, 399);
  // The name is new and its position is free, so the total is the only reason left to refuse it.
  cfg.block(1, "OUTPUT_SIGNAL_CHAR0", "ONE_MORE");
  EXPECT_FALSE(run.load(cfg.text()));
  EXPECT_TRUE(run.logged("Error parseando el fichero. Bloque IP_1_OUTPUT_SIGNAL_CHAR. Señal ONE_MORE. La "
                         "configuración admite como máximo 400 señales de módulos VIRTUAL"));
}

TEST(DeclarationLimits, OverlongListFailsInsteadOfBeingCut) {
  // The text reader gives 1499 characters; a cut list would change its last value
  // (a maximum of 4.55 read as 4.5), so a longer list is refused.
  std::string value(1494, ',');
  // The declaration adds 12 characters to the 1494 commas, 1506 in all. The commas give length
  // without adding channels, since empty pieces of a list are dropped.
  value.append("A,0,4.55,0,0");
  CabinConfig cfg;
  cfg.modules(1).module(0, "127.0.0.1", 1).block(0, "AI", value);
  LoadRun run;
  EXPECT_FALSE(run.load(cfg.text()));
  // The message matters more than the failure. The first 1499 characters end in "A,0,4", which
  // would be refused too, but for its missing dead zone.
  EXPECT_TRUE(run.logged("Error parseando el fichero. Bloque IP_0_AI. La lista tiene más de 1499 caracteres"));
}

// Both "," and ":" separate, runs of them yield no empty tokens, and blanks are kept as part of
// the token.
TEST(DeclarationSyntax, SplitList) {
  auto t = splitList(",,a, b::c,:");
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0], "a");
  // The blank survives, which is why a flag written as " 1" does not match "1" in the table above.
  EXPECT_EQ(t[1], " b");
  EXPECT_EQ(t[2], "c");
  // A list made only of separators has no tokens at all, not a few empty ones.
  EXPECT_TRUE(splitList(",:,").empty());
}

}  // namespace
}  // namespace zrn
