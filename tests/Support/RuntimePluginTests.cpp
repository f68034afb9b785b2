// The app's plugins as the build made them (the build folder is among the places looked in).
#include "Support/RuntimePlugin.h"

#include "Platform/TextRecognizerFactory.h"
#include "Transcription/SherpaOnnxFunctions.h"
#include "Transcription/SherpaOnnxRuntime.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

QByteArray ownMappings()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}

} // namespace

TEST(RuntimePlugin, AMissingPluginIsAnErrorNamingItsFileAndEveryPlaceLookedIn)
{
    RuntimePlugin plugin(QStringLiteral("libvs_no_such_plugin.so"), QStringLiteral("The test plugin"));
    EXPECT_TRUE(plugin.locate().isEmpty());
    const auto root = plugin.instance();
    ASSERT_FALSE(root);
    EXPECT_TRUE(root.error().startsWith(QLatin1String("The test plugin libvs_no_such_plugin.so is missing")))
        << root.error().toStdString();
    const QStringList places = RuntimePlugin::directories();
    // beside the executable first, then the installed layout's library folder
    ASSERT_GE(places.size(), 2);
    EXPECT_EQ(places[0], QCoreApplication::applicationDirPath());
    EXPECT_EQ(
        places[1], QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/vorntsaffel")));
    for (const QString& place : places) {
        EXPECT_TRUE(root.error().contains(place)) << place.toStdString();
    }
    EXPECT_FALSE(plugin.isLoaded());
    // asked again, the same answer (nothing half-loaded stays behind)
    EXPECT_EQ(plugin.instance().error(), root.error());
}

TEST(RuntimePlugin, LoadsItsLibraryOnceAndRefusesToServeAnotherInterface)
{
    RuntimePlugin plugin(SherpaOnnxRuntime::pluginFileName(), QStringLiteral("The speech-analysis plugin"));
    ASSERT_FALSE(plugin.locate().isEmpty())
        << "the build made no " << SherpaOnnxRuntime::pluginFileName().toStdString();
    const auto provider = plugin.get<SherpaOnnxFunctionsProvider>();
    ASSERT_TRUE(provider) << provider.error().toStdString();
    EXPECT_TRUE(plugin.isLoaded());
    // the library's own functions, of the release the app needs, with the runtime under them
    EXPECT_STREQ((*provider)->functions().GetVersionStr(), SherpaOnnxRuntime::requiredVersion);
    EXPECT_TRUE(ownMappings().contains("libonnxruntime.so"));
    EXPECT_EQ(plugin.instance().value(), dynamic_cast<QObject*>(*provider));

    const auto other = plugin.get<TextRecognizerFactory>();
    ASSERT_FALSE(other);
    EXPECT_TRUE(other.error().contains(SherpaOnnxRuntime::pluginFileName())) << other.error().toStdString();
    EXPECT_TRUE(other.error().contains(QLatin1String("not the one this build needs"))) << other.error().toStdString();
}
