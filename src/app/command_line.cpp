/*
 * Turns argv into a checked command_line in two stages. First the loop in parse_command_line sorts
 * each argument into an option or the DIR and notes it in a parse_state; then settle_mode, having
 * seen everything, picks the run mode, refuses clashes and checks the values. The first problem
 * stops the work and comes back as one message with the help hint. Whether a chapter exists cannot
 * be known here, so chapters_of_what settles that later from the chapter count. The same tables
 * that drive the parsing also produce the lists of option and format names.
 */
#include "app/command_line.h"

#include <cstring>

#include "export/export.h"
#include "pc/code_page.h"
#include "pc/locale_text.h"
#include "pc/text.h"
#include "pc/words.h"

const char TRY_HELP_LINE[] = "Try 'tarvix-manual --help' for more information.\n";

const char HELP_TEXT[] =
    "Usage: tarvix-manual [--open WHERE] [--pdf FILE] [DIR]\n"
    "       tarvix-manual --print WHAT [--pdf FILE] [DIR]\n"
    "       tarvix-manual --find TEXT [DIR]\n"
    "       tarvix-manual --check [DIR]\n"
    "       tarvix-manual --export text|html|pdf [--output FILE] [DIR]\n"
    "       tarvix-manual --help | --version\n"
    "An interactive reader for chapter manuals on an 80x25 terminal screen.\n"
    "DIR (default: the current directory) holds MANUAL.INF and the chapter files,\n"
    "or is an archive (ZIP, 7-Zip, LHA, CAB, ISO 9660, tar) or a FAT disk image.\n"
    "  --open WHERE     start in a chapter: C, C:LABEL, C:LINE or a --find line\n"
    "  --print WHAT     print 'all' or chapters (ACD) without the screen, then exit\n"
    "  --pdf FILE       printouts go to the PDF file FILE ('-': standard output)\n"
    "  --find TEXT      list each line on screen holding TEXT (any case), then exit\n"
    "  --check          check the manual for its author, then exit\n"
    "  --export FORMAT  the whole manual as text, a web page or a PDF, then exit\n"
    "  --output FILE    where --export writes (default: standard output)\n"
    "  --codepage N     the manual's DOS code page: 437 (default), 850, ..., auto\n"
    "  --keys less      also Space, b, g, G, q and n in a chapter, as a pager has\n"
    "  -h, --help       show this help and exit;  -V, --version  show the version\n"
    "Exit status: 0 all went well, 1 a failure or --check's findings, 2 usage;\n"
    "--find: 0 found, 1 not found, 2 an error.  Environment: NO_COLOR, PAPERSIZE,\n"
    "TMPDIR, ESCDELAY, TARVIX_MANUAL_CODEPAGE, TARVIX_MANUAL_KEYS.\n"
    "See tarvix-manual(1) for the keys, the options and the environment.\n"
    "Report bugs to: " TARVIX_BUG_ADDRESS "\n";

const char VERSION_TEXT[] =
    "tarvix-manual " TARVIX_VERSION "\n"
    "Copyright (C) 2026 Tarvix Manual Team\n"
    "License: all rights reserved; copying, changing and passing it on need the team's permission.\n";

namespace {

// The values index OPTIONS and both arrays of parse_state, so they start at 0 and have no gaps.
// find_option can therefore use negative numbers for its failures.
enum option_id : int {
    OPTION_PRINT,
    OPTION_PDF,
    OPTION_FIND,
    OPTION_OPEN,
    OPTION_CHECK,
    OPTION_EXPORT,
    OPTION_OUTPUT,
    OPTION_KEYS,
    OPTION_HELP,
    OPTION_VERSION,
    OPTION_COMPLETE,
    OPTION_CODEPAGE,
    OPTION_COUNT
};

struct option_entry {
    const char* name;   // without the leading "--"
    const char* value;  // the argument's name in messages, or null for none
    bool hidden = false;  // the shell's completion helper: never offered, never abbreviated
};

// The rows stand in the order of option_id, because OPTIONS[id] is looked up by position. A new
// option needs its row at the same place as its enumerator; a missing row would leave a null name
// that find_option passes to strncmp.
constexpr option_entry OPTIONS[OPTION_COUNT] = {
    {"print", "WHAT"}, {"pdf", "FILE"},     {"find", "TEXT"},       {"open", "WHERE"},
    {"check", nullptr}, {"export", "FORMAT"}, {"output", "FILE"}, {"keys", "KEYS"},
    {"help", nullptr}, {"version", nullptr},
    {"complete", "WHAT", true}, {"codepage", "N"},
};

// FORMAT of --export: its words, also what completion offers.
struct format_entry {
    const char* name;
    int format;
};
// settle_mode and export_format_names both walk this table, but the message for a bad FORMAT and
// HELP_TEXT spell the names out, so a new format has to be added there too.
constexpr format_entry EXPORT_FORMATS[] = {{"text", EXPORT_TEXT}, {"html", EXPORT_HTML}, {"pdf", EXPORT_PDF}};

// The modes that exclude each other, in the order a clash names them.
constexpr int MODE_OPTIONS[] = {OPTION_CHECK, OPTION_FIND, OPTION_EXPORT, OPTION_PRINT, OPTION_OPEN};

// What the loop has seen, for the checks that need all of it.
struct parse_state {
    // Non-null is the test for "this option was given", also for options without a value. It
    // points to the whole argument: "--pdf=x" for the joined form, "--pdf" when the value came
    // separately.
    const char* given[OPTION_COUNT] = {};  // each option's argument as written
    // Null for an option that is absent or takes no value. For an option that does take one, given
    // and value are set together, so settle_mode may read the value without a null check once it
    // knows the option was given.
    const char* value[OPTION_COUNT] = {};
    const char* dir = nullptr;
    std::string problem;
};


// The option a long argument names: exact, or the one it abbreviates. -1 for
// none, -2 when it abbreviates more than one.
int find_option(const char* name, size_t length) {
    // The name need not end at length, since "=value" may follow. With "--p" both print and pdf
    // match, so match goes from -1 to 0 and then to -2, where any further match leaves it.
    int match = -1;
    for (int i = 0; i < OPTION_COUNT; ++i) {
        if (std::strncmp(OPTIONS[i].name, name, length) != 0) continue;
        // An equal prefix with the table's name ending here is an exact match, which wins at once
        // over any abbreviation. It comes before the hidden test so that "--complete" still works
        // when written in full.
        if (OPTIONS[i].name[length] == '\0') return i;
        // Without this skip, "--co" would be ambiguous between complete and codepage; with it, it
        // means codepage.
        if (OPTIONS[i].hidden) continue;
        match = match == -1 ? i : -2;
    }
    return match;
}

std::string ambiguity(const char* argument, size_t length) {
    std::string names;
    for (const option_entry& entry : OPTIONS) {
        // The same filter as in find_option, so the names listed are those that clashed: "--p"
        // gives "'--print' or '--pdf'". The 2 steps over the dashes.
        if (entry.hidden || std::strncmp(entry.name, argument + 2, length) != 0) continue;
        names += names.empty() ? "" : " or ";
        names += "'--" + std::string(entry.name) + "'";
    }
    return "option " + quoted_argument(argument) + " is ambiguous: " + names;
}

bool take_option_value(int argc, char* const* argv, int* i, int id, const char* equals, parse_state* state);

// One option at argv[*i]; it may take the next argument as its value.
bool take_option(int argc, char* const* argv, int* i, parse_state* state) {
    const char* argument = argv[*i];
    if (argument[1] != '-') {
        // Short options are compared whole, so they cannot be bundled: "-hV" is an unknown option.
        int short_id = std::strcmp(argument, "-h") == 0 ? OPTION_HELP : std::strcmp(argument, "-V") == 0 ? OPTION_VERSION : -1;
        if (short_id < 0) {
            state->problem = "unknown option " + quoted_argument(argument);
            return false;
        }
        return take_option_value(argc, argv, i, short_id, nullptr, state);
    }
    const char* name = argument + 2;
    // The name ends at the first '=', so a value may itself contain one: "--find=a=b" looks for
    // "a=b".
    const char* equals = std::strchr(name, '=');
    size_t length = equals != nullptr ? static_cast<size_t>(equals - name) : std::strlen(name);
    int id = find_option(name, length);
    if (id == -2) {
        state->problem = ambiguity(argument, length);
        return false;
    }
    if (id < 0) {
        // The value is cut off, so "--foo=1" is reported as '--foo'. The temporary string lives
        // until the end of the full expression, long enough for quoted_argument to read it.
        state->problem =
            "unknown option " + quoted_argument(equals != nullptr ? std::string(argument, 2 + length).c_str() : argument);
        return false;
    }
    return take_option_value(argc, argv, i, id, equals, state);
}

// Option id at argv[*i], with its value after equals (null when none is there)
// or in the next argument.
bool take_option_value(int argc, char* const* argv, int* i, int id, const char* equals, parse_state* state) {
    const char* argument = argv[*i];
    const option_entry& entry = OPTIONS[id];
    std::string dashed = std::string("'--") + entry.name + "'";
    const char* value = nullptr;
    if (entry.value == nullptr && equals != nullptr) {
        state->problem = "option " + dashed + " takes no argument: " + quoted_argument(argument);
        return false;
    }
    if (entry.value != nullptr) {
        if (equals != nullptr) {
            value = equals + 1;
        } else if (*i + 1 < argc) {
            // The next argument is taken whatever it looks like, even "--" or another option.
            // Advancing *i also moves the caller's loop, which would otherwise read the value
            // again as an option or DIR.
            value = argv[++*i];
        } else {
            state->problem = "option " + dashed + " needs an argument: " + entry.value;
            return false;
        }
    }
    // Repeats are refused rather than letting the last one win. As short options share the ids of
    // the long ones, "-h --help" counts as a repeat too.
    if (state->given[id] != nullptr) {
        state->problem = "option " + dashed + " given twice: " + quoted_argument(state->given[id]) + " and " + quoted_argument(argument);
        return false;
    }
    state->given[id] = argument;
    state->value[id] = value;
    return true;
}

bool take_dir(const char* argument, parse_state* state) {
    if (state->dir != nullptr) {
        state->problem = "more than one DIR: " + quoted_argument(state->dir) + " and " + quoted_argument(argument);
        return false;
    }
    state->dir = argument;
    return true;
}

// Checks the form alone, as the number of chapters is not known yet. An empty WHAT is refused here
// because chapters_of_what would accept it and return no chapters.
bool good_what(const char* what) {
    if (what[0] == '\0') return false;
    if (what_is_all(what)) return true;
    for (const char* p = what; *p != '\0'; ++p) {
        char upper = ascii_upper(*p);
        if (upper < 'A' || upper > 'Z') return false;
    }
    return true;
}

// WHERE of --open: a letter, alone or followed by a colon and a label or
// number; else PATH:LINE, found once the manual is read.
bool parse_where(const char* where, command_line* line) {
    char upper = ascii_upper(where[0]);
    bool letter = upper >= 'A' && upper <= 'Z' && (where[1] == '\0' || (where[1] == ':' && where[2] != '\0'));
    if (letter) {
        line->where_letter = upper;
        line->where_place = where[1] == ':' ? where + 2 : nullptr;
        return true;
    }
    line->where_letter = '\0';
    line->where_place = nullptr;
    return !path_line_candidates(where).empty();
}

// The mode the options ask for, or false for a clash.
bool settle_mode(int argc, char* const* argv, const parse_state& state, command_line* line, std::string* problem) {
    // The completion helper takes WHAT and DIR only.
    if (state.given[OPTION_COMPLETE] != nullptr) {
        // This runs before all other checks, so the completion helper refuses even --codepage and
        // --help; a DIR is not in the table and passes.
        for (int id = 0; id < OPTION_COUNT; ++id) {
            if (id == OPTION_COMPLETE || state.given[id] == nullptr) continue;
            *problem = "'--complete' cannot be combined with " + quoted_argument(state.given[id]);
            return false;
        }
        line->mode = RUN_COMPLETE;
        line->complete = state.value[OPTION_COMPLETE];
        return true;
    }
    // Parsed ahead of the help and version modes, so a bad page is reported even beside --help.
    if (const char* page = state.value[OPTION_CODEPAGE]; page != nullptr && !code_page_parse(page, &line->code_page)) {
        *problem = bad_code_page(page, "for '--codepage'");
        return false;
    }
    for (int alone : {OPTION_HELP, OPTION_VERSION}) {
        if (state.given[alone] == nullptr) continue;
        for (int i = 1; i < argc; ++i) {
            // Compares pointers, not text: given holds the argv pointer itself, so this skips the
            // option's own argument and nothing that merely reads the same.
            if (argv[i] == state.given[alone] || std::strcmp(argv[i], "--") == 0) continue;
            *problem = quoted_argument(state.given[alone]) + " takes no other argument: " + quoted_argument(argv[i]);
            return false;
        }
        line->mode = alone == OPTION_HELP ? RUN_HELP : RUN_VERSION;
        return true;
    }
    int mode_option = -1;
    // At most one mode survives this loop. The table's order decides the wording, not the command
    // line's: "--print A --find x" says that '--find' cannot be combined with '--print'.
    for (int id : MODE_OPTIONS) {
        if (state.given[id] == nullptr) continue;
        if (mode_option >= 0) {
            *problem = "'--" + std::string(OPTIONS[mode_option].name) + "' cannot be combined with " +
                       quoted_argument(state.given[id]);
            return false;
        }
        mode_option = id;
    }
    // --pdf goes with printing and the screen only.
    if ((mode_option == OPTION_CHECK || mode_option == OPTION_FIND || mode_option == OPTION_EXPORT) &&
        state.given[OPTION_PDF] != nullptr) {
        *problem = "'--" + std::string(OPTIONS[mode_option].name) + "' cannot be combined with " +
                   quoted_argument(state.given[OPTION_PDF]);
        return false;
    }
    // --keys goes with the screen only.
    if (mode_option != -1 && mode_option != OPTION_OPEN && state.given[OPTION_KEYS] != nullptr) {
        *problem = "'--" + std::string(OPTIONS[mode_option].name) + "' cannot be combined with " +
                   quoted_argument(state.given[OPTION_KEYS]);
        return false;
    }
    if (state.value[OPTION_KEYS] != nullptr && !keys_are_known(state.value[OPTION_KEYS])) {
        *problem = "bad KEYS " + quoted_argument(state.value[OPTION_KEYS]) + " for '--keys': give 'less'";
        return false;
    }
    // --output goes with --export only.
    if (mode_option != OPTION_EXPORT && state.given[OPTION_OUTPUT] != nullptr) {
        *problem = quoted_argument(state.given[OPTION_OUTPUT]) + " goes only with '--export'";
        return false;
    }
    if (mode_option == OPTION_EXPORT) {
        const char* format = state.value[OPTION_EXPORT];
        const format_entry* named = nullptr;
        for (const format_entry& entry : EXPORT_FORMATS) {
            // The match is exact and case-sensitive, so "HTML" is refused.
            if (std::strcmp(format, entry.name) == 0) named = &entry;
        }
        if (named == nullptr) {
            *problem = "bad FORMAT " + quoted_argument(format) + " for '--export': give 'text', 'html' or 'pdf'";
            return false;
        }
        if (state.value[OPTION_OUTPUT] != nullptr && state.value[OPTION_OUTPUT][0] == '\0') {
            *problem = "empty FILE for '--output': give a file name, or '-' for standard output";
            return false;
        }
        line->mode = RUN_EXPORT;
        line->export_format = named->format;
        line->output = state.value[OPTION_OUTPUT];
        return true;
    }
    if (mode_option == OPTION_CHECK) {
        line->mode = RUN_CHECK;
        return true;
    }
    if (mode_option == OPTION_FIND) {
        if (state.value[OPTION_FIND][0] == '\0') {
            *problem = "empty TEXT for '--find': give the text to look for";
            return false;
        }
        line->mode = RUN_FIND;
        line->find = state.value[OPTION_FIND];
        return true;
    }
    if (mode_option == OPTION_OPEN) {
        const char* where = state.value[OPTION_OPEN];
        if (!parse_where(where, line)) {
            *problem = "bad WHERE " + quoted_argument(where) + " for '--open': give a chapter letter, C:LABEL, C:LINE or PATH:LINE";
            return false;
        }
        line->open = where;
    }
    // What remains is printing or the screen, with or without --open. The loop above has excluded
    // --print together with --open, so what is null whenever a WHERE was parsed.
    const char* what = state.value[OPTION_PRINT];
    if (what != nullptr && !good_what(what)) {
        *problem = "bad WHAT " + quoted_argument(what) + " for '--print': give 'all' or chapter letters, such as ACD";
        return false;
    }
    line->mode = what != nullptr ? RUN_PRINT : RUN_READ;
    line->what = what;
    line->pdf = state.value[OPTION_PDF];
    line->keys = state.value[OPTION_KEYS];
    return true;
}

}  // namespace

std::string bad_code_page(const char* value, const char* where) {
    std::string problem = "bad code page " + quoted_argument(value);
    if (where[0] != '\0') problem += std::string(" ") + where;
    return problem + ": give one of " + CODE_PAGE_LIST + " or auto";
}

std::string code_page_names() {
    std::string names;
    for (int number : CODE_PAGE_NUMBERS) names += std::to_string(number) + "\n";
    return names + "auto\n";
}

std::string export_format_names() {
    std::string names;
    for (const format_entry& entry : EXPORT_FORMATS) names += std::string(entry.name) + "\n";
    return names;
}

std::string visible_long_options() {
    std::string names;
    for (const option_entry& entry : OPTIONS) {
        if (!entry.hidden) names += "--" + std::string(entry.name) + "\n";
    }
    return names;
}

std::string quoted_argument(const char* text) {
    // Appended, not added: GCC 12 warns wrongly on "'" + std::string at -O3.
    std::string out = "'";
    out += locale_typed(text);
    out += '\'';
    return out;
}

std::string usage_error(const std::string& problem) { return program_message(problem) + TRY_HELP_LINE; }

// The last chapter has index chapter_count - 1. Counts of 0 and 1 have their own wording, since a
// range from A would be wrong or odd there.
std::string no_such_chapter(char letter, const char* argument_name, const char* argument, int chapter_count) {
    std::string have = chapter_count == 0   ? std::string("the manual has no chapters")
                       : chapter_count == 1 ? std::string("the manual has chapter A only")
                                            : std::string("the manual has chapters A to ") +
                                                  chapter_letter(chapter_count - 1);
    return usage_error("no chapter " + quoted_argument(std::string(1, letter).c_str()) + " in " + argument_name + " " +
                       quoted_argument(argument) + ": " + have);
}

std::vector<path_line> path_line_candidates(const char* where) {
    std::vector<path_line> found;
    size_t length = std::strlen(where);
    // A colon, digits, then the end or another colon; the longest PATH first.
    for (size_t colon = length; colon-- > 1;) {
        if (where[colon] != ':') continue;
        size_t digits_end = colon + 1;
        while (where[digits_end] >= '0' && where[digits_end] <= '9') digits_end++;
        if (digits_end == colon + 1 || (where[digits_end] != '\0' && where[digits_end] != ':')) continue;
        // The number stays a string, so no count of digits can overflow here.
        found.push_back({std::string(where, colon), std::string(where + colon + 1, digits_end - colon - 1)});
    }
    return found;
}

// On failure error is set and line may be partly filled, because settle_mode writes as it goes;
// its contents count only after true.
bool parse_command_line(int argc, char* const* argv, command_line* line, std::string* error) {
    *line = {RUN_READ, nullptr, nullptr, nullptr, nullptr, nullptr, '\0', nullptr, EXPORT_TEXT, nullptr, nullptr, 0, nullptr};
    parse_state state;
    bool options_ended = false;
    bool good = true;
    for (int i = 1; i < argc && good; ++i) {
        const char* argument = argv[i];
        if (!options_ended && std::strcmp(argument, "--") == 0) {
            options_ended = true;
        } else if (!options_ended && argument[0] == '-' && argument[1] != '\0') {
            good = take_option(argc, argv, &i, &state);
        } else {
            good = take_dir(argument, &state);
        }
    }
    if (good) good = settle_mode(argc, argv, state, line, &state.problem);
    if (!good) {
        *error = usage_error(state.problem);
        return false;
    }
    line->dir = state.dir;
    return true;
}

bool keys_are_known(const char* keys) { return std::strcmp(keys, "less") == 0; }

// Any mix of cases counts, and the word wins over its reading as the letters A, L and L.
bool what_is_all(const char* what) {
    return std::strlen(what) == 3 && ascii_lower(what[0]) == 'a' && ascii_lower(what[1]) == 'l' && ascii_lower(what[2]) == 'l';
}

// Fills chapters with zero-based indices, not letters: "ACD" becomes the bytes 0, 2, 3. Chapter A
// is a zero byte, so the string must be read by its size and not as a C string. Order and repeats
// are kept, so "CAA" gives 2, 0, 0.
bool chapters_of_what(const char* what, int chapter_count, std::string* chapters, std::string* error) {
    chapters->clear();
    if (what_is_all(what)) {
        for (int i = 0; i < chapter_count; ++i) chapters->push_back(static_cast<char>(i));
        return true;
    }
    for (const char* p = what; *p != '\0'; ++p) {
        int index = ascii_upper(*p) - 'A';
        // Characters below 'A' give a negative index, hence both bounds. On failure chapters still
        // holds the indices accepted before the bad letter.
        if (index < 0 || index >= chapter_count) {
            *error = no_such_chapter(*p, "WHAT", what, chapter_count);
            return false;
        }
        chapters->push_back(static_cast<char>(index));
    }
    return true;
}
