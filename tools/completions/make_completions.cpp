// Writes the shell completions of grelm and grelm-form for bash, zsh and fish, made from the
// programs' own option tables, so that no option can be left out of them:
//   make_completions OUTDIR
// gives OUTDIR/bash/grelm, OUTDIR/bash/grelm-form, OUTDIR/zsh/_grelm, OUTDIR/zsh/_grelm-form,
// OUTDIR/fish/grelm.fish and OUTDIR/fish/grelm-form.fish. The build runs it on the build machine,
// also when it builds the programs for another one.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "door/options.h"
#include "office/command_line.h"

namespace {

// What a value or an operand completes to.
enum class Value { None, Text, File, Directory };

Value ValueOf(std::string_view valueName) {
  if (valueName.empty()) return Value::None;
  if (valueName == "FILE" || valueName == "FILE...") return Value::File;
  if (valueName == "DIR") return Value::Directory;
  return Value::Text;
}

struct Option {
  std::string name;       // "--door"
  std::string shortName;  // "-h" or empty
  std::string valueName;
  std::string help;
  bool alone;  // given only by itself (--help, --version)
  Value value() const { return ValueOf(valueName); }
};

struct Command {
  std::string name;
  std::string help;
  Value operands;
  std::vector<Option> options;
};

struct Program {
  std::string name;
  std::vector<Option> options;    // before (or, without commands, instead of) a command
  std::vector<Command> commands;  // empty: the program takes options only
};

Program Grelm() {
  Program program{"grelm", {}, {}};
  for (const auto& row : grelm::door::kOptions) {
    const bool alone = row.id == grelm::door::OptionId::Help || row.id == grelm::door::OptionId::Version;
    program.options.push_back(
        {std::string(row.name), "", std::string(row.valueName), std::string(row.help), alone});
  }
  return program;
}

Option OfficeOption(const grelm::office::OptionRow& row, bool alone) {
  return {std::string(row.name), std::string(row.shortName), std::string(row.valueName),
          std::string(row.help), alone};
}

Program GrelmForm() {
  Program program{"grelm-form", {}, {}};
  for (const auto& row : grelm::office::kProgramOptions) program.options.push_back(OfficeOption(row, true));
  for (const auto& command : grelm::office::kCommands) {
    Command entry{std::string(command.name), std::string(command.help), ValueOf(command.operands), {}};
    for (const auto& row : command.options) entry.options.push_back(OfficeOption(row, false));
    for (const auto& row : grelm::office::kCommonOptions) entry.options.push_back(OfficeOption(row, false));
    program.commands.push_back(entry);
  }
  return program;
}

std::string Replaced(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text.substr(i, from.size()) == from) {
      out += to;
      i += from.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

// A word in the shell's single quotes (bash and zsh).
std::string Quoted(std::string_view text) { return "'" + Replaced(text, "'", "'\\''") + "'"; }

// A word in fish's single quotes, where \ escapes ' and itself.
std::string FishQuoted(std::string_view text) {
  return "'" + Replaced(Replaced(text, "\\", "\\\\"), "'", "\\'") + "'";
}

std::string Names(const std::vector<Option>& options) {
  std::string words;
  for (const Option& option : options) {
    words += (words.empty() ? "" : " ") + option.name;
    if (!option.shortName.empty()) words += " " + option.shortName;
  }
  return words;
}

std::string Identifier(std::string_view name) { return Replaced(name, "-", "_"); }

// ---- bash

// Sets COMPREPLY to what `value` completes to, from $cur.
std::string BashValue(Value value, std::string_view indent) {
  const std::string in(indent);
  switch (value) {
    case Value::File:
      return in + "_grelm_complete_files\n";
    case Value::Directory:
      return in + "_grelm_complete_files -d\n";
    case Value::None:
    case Value::Text:
      break;
  }
  return in + "COMPREPLY=()\n";
}

// The `case $prev` arms of the options that take a value, each returning; empty when none does.
std::string BashValueArms(const std::vector<Option>& options, std::string_view indent) {
  std::string arms;
  for (const Option& option : options) {
    if (option.value() == Value::None) continue;
    arms += std::string(indent) + "    " + option.name + ")\n" +
            BashValue(option.value(), std::string(indent) + "        ") + std::string(indent) +
            "        return\n" + std::string(indent) + "        ;;\n";
  }
  if (arms.empty()) return "";
  return std::string(indent) + "case $prev in\n" + arms + std::string(indent) + "esac\n";
}

std::string Bash(const Program& program) {
  const std::string function = "_" + Identifier(program.name);
  std::string text = "# bash completion for " + program.name + "                -*- shell-script -*-\n" +
                     "# Made by the build from " + program.name + "'s own option table.\n\n";
  // The same in both programs' files.
  text +=
      "# File names (directories only with -d) for $cur: bash-completion's _filedir where it is loaded,\n"
      "# else compgen.\n"
      "_grelm_complete_files()\n"
      "{\n"
      "    if declare -F _filedir >/dev/null; then\n"
      "        _filedir \"$@\"\n"
      "        return\n"
      "    fi\n"
      "    compopt -o filenames 2>/dev/null\n"
      "    local IFS=$'\\n'\n"
      "    if [[ $1 == -d ]]; then\n"
      "        COMPREPLY=($(compgen -d -- \"$cur\"))\n"
      "    else\n"
      "        COMPREPLY=($(compgen -f -- \"$cur\"))\n"
      "    fi\n"
      "}\n\n";
  text += function +
          "()\n"
          "{\n"
          "    local cur=${COMP_WORDS[COMP_CWORD]} prev=\n"
          "    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}\n"
          "    # --name=value: bash splits the word at the = (it is in COMP_WORDBREAKS).\n"
          "    if [[ $cur == = ]]; then\n"
          "        cur=\n"
          "    elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then\n"
          "        prev=${COMP_WORDS[COMP_CWORD - 2]}\n"
          "    fi\n";
  if (program.commands.empty()) {
    text += BashValueArms(program.options, "    ");
    text += "    COMPREPLY=($(compgen -W " + Quoted(Names(program.options)) + " -- \"$cur\"))\n}\n";
  } else {
    std::string commands;
    for (const Command& command : program.commands) commands += (commands.empty() ? "" : " ") + command.name;
    text += "    if ((COMP_CWORD == 1)); then\n";
    text += "        if [[ $cur == -* ]]; then\n";
    text += "            COMPREPLY=($(compgen -W " + Quoted(Names(program.options)) + " -- \"$cur\"))\n";
    text += "        else\n";
    text += "            COMPREPLY=($(compgen -W " + Quoted(commands) + " -- \"$cur\"))\n";
    text += "        fi\n";
    text += "        return\n    fi\n";
    text += "    local options i\n";
    text += "    case ${COMP_WORDS[1]} in\n";
    for (const Command& command : program.commands) {
      text += "        " + command.name + ")\n";
      text += BashValueArms(command.options, "            ");
      text += "            options=" + Quoted(Names(command.options)) + "\n";
      text += "            ;;\n";
    }
    text += "        *)\n            return\n            ;;\n";
    text += "    esac\n";
    text +=
        "    # After -- every word is an operand.\n"
        "    for ((i = 2; i < COMP_CWORD; i++)); do\n"
        "        [[ ${COMP_WORDS[i]} == -- ]] && options=\n"
        "    done\n"
        "    if [[ $cur == -* && -n $options ]]; then\n"
        "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
        "        return\n"
        "    fi\n";
    // Every command takes the same operands today; each command's kind is written out anyway.
    text += "    case ${COMP_WORDS[1]} in\n";
    for (const Command& command : program.commands) {
      text += "        " + command.name + ")\n" + BashValue(command.operands, "            ") +
              "            ;;\n";
    }
    text += "    esac\n}\n";
  }
  text += "complete -F " + function + " " + program.name + "\n";
  return text;
}

// ---- zsh

// A description in _arguments' brackets or after _describe's colon.
std::string ZshHelp(std::string_view help) {
  return Replaced(Replaced(Replaced(Replaced(help, "\\", "\\\\"), "[", "\\["), "]", "\\]"), ":", "\\:");
}

std::string ZshAction(Value value) {
  switch (value) {
    case Value::File:
      return "_files";
    case Value::Directory:
      return "_files -/";
    case Value::None:
    case Value::Text:
      break;
  }
  return " ";  // nothing to complete: zsh shows the value's name
}

// The _arguments lines of `options`, one an option, each ending in " \\\n".
std::string ZshOptionLines(const std::vector<Option>& options, std::string_view indent) {
  std::string aloneNames;
  for (const Option& option : options) {
    if (!option.alone) continue;
    aloneNames += " " + option.name;
    if (!option.shortName.empty()) aloneNames += " " + option.shortName;
  }
  std::string rows;
  for (const Option& option : options) {
    // An option that stands alone rules out everything else; the others rule it out.
    const std::string exclusion = option.alone         ? "(- *)"
                                  : aloneNames.empty() ? ""
                                                       : "(" + aloneNames.substr(1) + ")";
    for (const std::string& name : {option.name, option.shortName}) {
      if (name.empty()) continue;
      std::string row = exclusion + name;
      if (option.value() != Value::None) row += name.starts_with("--") ? "=" : "+";
      row += "[" + ZshHelp(option.help) + "]";
      if (option.value() != Value::None) row += ":" + option.valueName + ":" + ZshAction(option.value());
      rows += std::string(indent) + Quoted(row) + " \\\n";
    }
  }
  return rows;
}

std::string Zsh(const Program& program) {
  std::string text =
      "#compdef " + program.name + "\n# Made by the build from " + program.name + "'s own option table.\n\n";
  if (program.commands.empty()) {
    text += "_arguments \\\n" + ZshOptionLines(program.options, "  ");
    return text.substr(0, text.size() - 3) + "\n";
  }
  text += "local curcontext=$curcontext state state_descr line ret=1\n";
  text += "typeset -A opt_args\n";
  text += "_arguments -C \\\n" + ZshOptionLines(program.options, "  ");
  text += "  '1:command:->command' \\\n";
  text += "  '*::argument:->argument' && ret=0\n";
  text += "case $state in\n";
  text += "  (command)\n";
  text += "    local -a commands=(\n";
  for (const Command& command : program.commands) {
    text += "      " + Quoted(Replaced(command.name, ":", "\\:") + ":" + command.help) + "\n";
  }
  text += "    )\n";
  text += "    _describe -t commands " + Quoted(program.name + " command") + " commands && ret=0\n";
  text += "    ;;\n";
  text += "  (argument)\n";
  text += "    curcontext=${curcontext%:*:*}:" + program.name + "-$line[1]:\n";
  text += "    case $line[1] in\n";
  for (const Command& command : program.commands) {
    text += "      (" + command.name + ")\n";
    text += "        _arguments -S \\\n" + ZshOptionLines(command.options, "          ");
    const std::string operand = command.operands == Value::None ? "" : "FILE";
    text += "          " +
            Quoted("*:" + std::string(operand.empty() ? "argument" : operand) + ":" +
                   ZshAction(command.operands)) +
            " && ret=0\n";
    text += "        ;;\n";
  }
  text += "    esac\n";
  text += "    ;;\n";
  text += "esac\n";
  text += "return ret\n";
  return text;
}

// ---- fish

std::string FishOption(const std::string& head, const Option& option) {
  std::string line = head;
  if (!option.shortName.empty()) line += " -s " + option.shortName.substr(1);
  // A one-letter option of the table's own (grelm-form check's -l and -0) is a short option.
  if (option.name.rfind("--", 0) == 0) {
    line += " -l " + option.name.substr(2);
  } else {
    line += " -s " + option.name.substr(1);
  }
  switch (option.value()) {
    case Value::File:
      line += " -r -F";
      break;
    case Value::Directory:
      line += " -x -a " + FishQuoted("(__fish_complete_directories (commandline -ct))");
      break;
    case Value::Text:
      line += " -x";
      break;
    case Value::None:
      break;
  }
  return line + " -d " + FishQuoted(option.help) + "\n";
}

std::string Fish(const Program& program) {
  const std::string head = "complete -c " + program.name;
  std::string text = "# fish completion for " + program.name + "\n# Made by the build from " + program.name +
                     "'s own option table.\n\n";
  text += "# No file names but where a value or an operand is one.\n" + head + " -f\n";
  if (program.commands.empty()) {
    for (const Option& option : program.options) text += FishOption(head, option);
    return text;
  }
  std::string names;
  for (const Command& command : program.commands) names += (names.empty() ? "" : " ") + command.name;
  const std::string before = head + " -n __fish_use_subcommand";
  for (const Option& option : program.options) text += FishOption(before, option);
  for (const Command& command : program.commands) {
    text += before + " -a " + command.name + " -d " + FishQuoted(command.help) + "\n";
  }
  for (const Command& command : program.commands) {
    const std::string after = head + " -n " + FishQuoted("__fish_seen_subcommand_from " + command.name);
    for (const Option& option : command.options) text += FishOption(after, option);
    if (command.operands == Value::File) text += after + " -F\n";
    if (command.operands == Value::Directory) {
      text += after + " -a " + FishQuoted("(__fish_complete_directories (commandline -ct))") + "\n";
    }
  }
  return text;
}

bool Write(const std::filesystem::path& path, const std::string& text) {
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  if (!out) std::fprintf(stderr, "make_completions: cannot write %s\n", path.string().c_str());
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_completions OUTDIR\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  bool written = true;
  for (const Program& program : {Grelm(), GrelmForm()}) {
    written = Write(out / "bash" / program.name, Bash(program)) && written;
    written = Write(out / "zsh" / ("_" + program.name), Zsh(program)) && written;
    written = Write(out / "fish" / (program.name + ".fish"), Fish(program)) && written;
  }
  return written ? 0 : 1;
}
