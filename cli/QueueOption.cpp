/*
 * Declares the required queue option and checks its value after parsing, so that a wrong address
 * is refused before a connection is tried.
 */
#include "cli/QueueOption.h"

#include "cli/CliRefusal.h"
#include "results/PgConnection.h"

void AddQueueOption(CLI::App& command, std::string& uri) {
    command
        .add_option("--queue", uri,
                    "PostgreSQL database of the shared sweeps and their city tables: "
                    "postgresql://user@host:port/dbname (any libpq URI)")
        ->required();
}

QString QueueUri(const std::string& uri) {
    const QString text = QString::fromStdString(uri);
    // The refused text is quoted through MaskedUri, since it may be an address that carries a
    // password.
    if (!IsDatabaseUri(text))
        throw CliRefusal("--queue 需要 PostgreSQL 连接地址 (postgresql://用户@主机:端口/数据库), "
                         "而不是 \"" +
                         MaskedUri(text).toStdString() + "\".");
    return text;
}
