#!/usr/bin/env bash
# Checks that includes run only downward through the source folders (see DESIGN.md, Layers)
# and that no core folder includes a widget or GUI header. Prints each offending line.
set -uo pipefail
cd "$(dirname "$0")/../src"
status=0
# folder: the project folders it may not include
declare -A forbidden=(
    [res]="platform settings talk webdial widgets dialogs options conversation app"
    [platform]="settings talk webdial widgets dialogs options conversation app"
    [settings]="talk webdial widgets dialogs options conversation app"
    [webdial]="widgets dialogs options conversation app"
    [talk]="webdial widgets dialogs options conversation app"
    [widgets]="dialogs options conversation app"
    [dialogs]="options conversation app"
    [options]="dialogs conversation app"
    [conversation]="options app"
)
for folder in "${!forbidden[@]}"; do
    for up in ${forbidden[$folder]}; do
        if hits=$(grep -rnE "#include \"$up/" "$folder"); then
            echo "$hits"; status=1
        fi
    done
done
for folder in res platform settings talk webdial; do
    if hits=$(grep -rnE '#include <(QtWidgets|QtGui|QWidget|QDialog|QApplication|QGuiApplication|QMessageBox|QIcon|QPixmap|QPainter|QColor|QFont|QMainWindow|QLabel|QPushButton)' "$folder"); then
        echo "$hits"; status=1
    fi
done
[ $status -eq 0 ] || echo "check-layers: includes above run against the layers" >&2
exit $status
