#pragma once

#include <QString>
#include <optional>

// Context of the vehicle connected now: what it reported at connection time,
// and the time zone and network type the Detail tab learns later. No text
// field ever holds the empty text (none instead). One instance per provider
// scope, i.e. for the whole run.
class VehicleSession {
public:
    using Text = std::optional<QString>;

    static VehicleSession& instance();

    // Stores every argument; an empty text becomes none. The region is kept as given.
    void update(Text cdata, Text dfid, Text dhid, Text lang, Text model, Text region, Text version);
    void reset(); // every text none, networkType 0
    void setTimezoneName(Text name); // the vehicle's time-zone name; an empty text becomes none
    void setNetworkType(int type);

    const Text& region() const { return _region; }
    const Text& model() const { return _model; }
    const Text& version() const { return _version; }
    const Text& dfid() const { return _dfid; }
    const Text& dhid() const { return _dhid; }
    const Text& lang() const { return _lang; }
    const Text& cdata() const { return _cdata; }
    const Text& tz() const { return _tz; }
    int networkType() const { return _networkType; } // 0 none, 1 Wi-Fi, 2 4G, 3 both

    // Trimmed and upper-cased when that is a code of regionBaseUrls, else none.
    static Text normalizedRegion(const QString& region);
    static Text logBaseUrlFor(const QString& region);

    bool isTestEnv() const;  // the normalised region is "T1"
    Text logBaseUrl() const; // base URL of the region, none without one

private:
    Text _region, _model, _version, _dfid, _dhid, _lang, _cdata, _tz;
    int _networkType = 0;
};
