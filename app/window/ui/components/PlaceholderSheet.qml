import QtQuick
import Velto

// Stands in for a sheet that is still to come.
BottomSheet {
    required property Navigator navigator
    property int destination: Navigator.Renewal
    objectName: "placeholderSheet"
    title: S.t(navigator.titleKey(destination), S.language)
}
