#include "preloaded.h"

#include <utility>

QProcessEnvironment Preloaded::environment(const QString &library, QProcessEnvironment base)
{
    base.insert(QStringLiteral("LD_PRELOAD"), library);
    // A sanitized build's runtime wants to come first of the libraries; the preloaded one is
    // the program's own test double and knows nothing of it.
    const QString sanitizer = base.value(QStringLiteral("ASAN_OPTIONS"));
    base.insert(QStringLiteral("ASAN_OPTIONS"),
                (sanitizer.isEmpty() ? QString() : sanitizer + QLatin1Char(':')) +
                    QStringLiteral("verify_asan_link_order=0"));
    return base;
}

QProcessEnvironment Preloaded::failingFsync(QProcessEnvironment base)
{
    return environment(QStringLiteral(ZEM_EIO_AT_FSYNC_PATH), std::move(base));
}
