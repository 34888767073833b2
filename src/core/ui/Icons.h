#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

// The tool's own line icons, drawn from small inline SVG shapes in one colour.
enum class IconName {
    ErrorOutline, Warning, CheckCircle, Language, ArrowDropDown, Check, Person, Logout, Refresh,
    Devices, SystemUpdate, Email, Lock, Eye, EyeOff, Flask, TapHand, Server, Close, Sparkle,
    ArrowUpward, LockOpen, SearchOff, Block, Accessibility, BluetoothConnected, UsbOff,
    Usb, Link, TimerOff, PersonLock, Route, Wifi, Cloud, BatteryCharging, Restart, ArrowForward,
    // The settings tabs.
    Sofa, Running, History, Save, Lightbulb, Info,
    // The Wi-Fi and APN tabs.
    WifiOff, Add, ChevronRight, Edit, Delete, Note, RadioOn, RadioOff,
    // The fault tab.
    Play, Thermometer, Clock, Repeat, FilterOff, Diagnosis,
    // The smart-passage and reverse speed tabs and their pages.
    ArrowBack, Sensor, Ruler, Speed, Tune, Bolt, Balance, Shield, Settings, Remove, BrokenImage,
    // The firmware page.
    CloudDownload, CloudDone, Inventory, Rocket, Terminal, Download, Inbox, Chip, ExpandMore, ExpandLess,
    Search, Cancel, Sync, Power, Timer,
};

QPixmap iconPixmap(IconName name, const QColor& color, int size = 20);
QIcon appIcon(IconName name, const QColor& color, int size = 20);
// The tool's icon "assets/images/app_icon.jpg" at size x size, made once per
// size (the sizes the build baked are read without decoding).
QPixmap appIconImage(int size);
