/*
 * Runs one invocation of the command-line tool and returns its exit status. The arguments are
 * parsed first; a parse error, or a text that parsing already produced, ends the run at once.
 * Otherwise the network cards are listed and are either printed or used to resolve the chosen
 * card, and a Conversation runs the command on it. Each failure goes through writeError in the
 * requested format and maps to its exit code.
 */
#include "tool.h"

#include "cards.h"

namespace cli {

int runTool(const QStringList &arguments, ToolContext &context)
{
    Streams &io = context.streams;
    const ParseResult parsed = parseCommandLine(arguments);
    if (!parsed.error.isEmpty()) {
        // The words were not all understood, yet a script that asked for JSON reads its
        // error as JSON too.
        const Format format =
            arguments.contains(QLatin1String("--json")) ? Format::Json : Format::Human;
        writeError(io, parsed.invocation.command, format, parsed.error, parsed.exitCode,
                   parsed.line);
        return parsed.exitCode;
    }
    if (!parsed.text.isEmpty()) {
        io.out(parsed.text.toUtf8());
        return parsed.exitCode;
    }
    const Invocation &in = parsed.invocation;

    const CardList cards = listCards(*context.networkInfo);
    if (!cards.error.isEmpty()) {
        writeError(io, in.command, in.format, cards.error, ExitFailure);
        return ExitFailure;
    }
    if (in.command == QLatin1String("cards")) {
        io.out(render(cardRecords(cards.cards), in.format));
        return ExitOk;
    }
    const Parsed<QString> local = resolveCard(in.card, cards.cards, context.localAddresses);
    if (!local) {
        writeError(io, in.command, in.format, local.error, ExitBadInput);
        return ExitBadInput;
    }
    Conversation conversation(in, io);
    conversation.setCards(cards.cards, context.localAddresses);
    // The hook sees the conversation only while run is under way and is handed nullptr afterwards,
    // so it is never left pointing at this stack object.
    if (context.running)
        context.running(&conversation);
    const int code = conversation.run(*local);
    if (context.running)
        context.running(nullptr);
    return code;
}

} // namespace cli
