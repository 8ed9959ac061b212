#include "tool.h"

#include "cards.h"

namespace cli {

int runTool(const QStringList &arguments, ToolContext &context)
{
    Streams &io = context.streams;
    const ParseResult parsed = parseCommandLine(arguments);
    if (!parsed.error.isEmpty()) {
        const QString &command = parsed.invocation.command;
        io.err(QStringLiteral("korvex%1: %2\n")
                   .arg(command.isEmpty() ? QString() : QLatin1Char(' ') + command, parsed.error)
                   .toUtf8());
        return parsed.exitCode;
    }
    if (!parsed.text.isEmpty()) {
        io.out(parsed.text.toUtf8());
        return parsed.exitCode;
    }
    const Invocation &in = parsed.invocation;

    const CardList cards = listCards(*context.networkInfo);
    if (!cards.error.isEmpty()) {
        io.err(QStringLiteral("korvex %1: %2\n").arg(in.command, cards.error).toUtf8());
        return ExitFailure;
    }
    if (in.command == QLatin1String("cards")) {
        io.out(render(cardRecords(cards.cards), in.format));
        return ExitOk;
    }
    const Parsed<QString> local = resolveCard(in.card, cards.cards, context.localAddresses);
    if (!local) {
        io.err(QStringLiteral("korvex %1: %2\n").arg(in.command, local.error).toUtf8());
        return ExitBadInput;
    }
    Conversation conversation(in, io);
    conversation.setCards(cards.cards, context.localAddresses);
    if (context.running)
        context.running(&conversation);
    const int code = conversation.run(*local);
    if (context.running)
        context.running(nullptr);
    return code;
}

} // namespace cli
