# How fast the trees build: a faster linker for every target, precompiled headers for the Qt
# and GoogleTest users, and the GoogleTest suites compiled a few sources at a time (unity
# build). None of it changes what is built or tested; each can be turned off to find out
# whether it hides something (a missing #include is the usual one: a header in the
# precompiled set reaches every source of the target).

option(COFFERLANE_FAST_LINKER "Link with mold, or lld, when the compiler can use it" ON)
# GCC writes a different .gch each time it makes one and ccache hashes it, so behind ccache
# a precompiled header turns every cache hit of a new tree into a miss: the default is on
# only for builds without a compiler launcher (CI, a first build).
if(CMAKE_CXX_COMPILER_LAUNCHER)
    set(pch_default OFF)
else()
    set(pch_default ON)
endif()
option(COFFERLANE_PCH "Precompile the Qt and GoogleTest headers of the GUI libraries and the suites"
       ${pch_default})
option(COFFERLANE_UNITY_TESTS "Compile the GoogleTest suites a few sources per unit (unity build)" ON)
set(COFFERLANE_UNITY_BATCH 4 CACHE STRING
    "Sources per unit of a suite's unity build: small enough that two cores still share the work")
# The suites whose sources compile together. The robustness suite's sources each define
# kPassword in their anonymous namespace; the other suites have one or two sources, which
# one unit would only keep off the second core.
set(COFFERLANE_UNITY_SUITES cipher_tests cofferlane_bank_tests CACHE STRING
    "The GoogleTest suites built as unity builds")
option(COFFERLANE_DEBUG_INFO "Keep the build type's debug information (-g)" ON)

# A tree that is only built to be tested and packaged needs no debug information: the package
# strips it (debian/rules) and the sanitizer tree, built for Debug, gives the stack traces.
# Writing it out is a good part of compiling the Qt sources and most of linking them.
if(NOT COFFERLANE_DEBUG_INFO)
    add_compile_options(-g0)
endif()

# The default linker takes seconds for each of the twenty-odd test programs (more under the
# sanitizers); mold takes a fraction of one. Set on the directory before any target exists.
if(COFFERLANE_FAST_LINKER)
    include(CheckLinkerFlag)
    foreach(linker mold lld)
        check_linker_flag(CXX -fuse-ld=${linker} COFFERLANE_LINKER_${linker})
        if(COFFERLANE_LINKER_${linker})
            add_link_options(-fuse-ld=${linker})
            message(STATUS "Linking with ${linker}")
            break()
        endif()
    endforeach()
endif()

# What the GoogleTest suites include nearly everywhere.
set(COFFERLANE_PCH_GTEST
    <gtest/gtest.h> <filesystem> <fstream> <functional> <memory> <string> <vector>)
# The Qt classes the suites and the program use the most; the whole module headers
# (<QtWidgets>) would make each source load a far larger file.
set(COFFERLANE_PCH_QT
    <QAction> <QApplication> <QCoreApplication> <QDialog> <QDir> <QFile> <QFileInfo> <QIcon>
    <QLabel> <QLineEdit> <QMenu> <QObject> <QPushButton> <QString> <QStringList> <QTimer>
    <QWidget> <functional> <memory> <vector>)
set(COFFERLANE_PCH_QTEST ${COFFERLANE_PCH_QT}
    <QAbstractItemView> <QSignalSpy> <QTemporaryDir> <QTest>)

# Gives the C++ sources of each target in ARGN the headers in the list named by LIST,
# compiled once for the first target and reused by the rest. GCC takes a precompiled header
# only where the flags that matter to it are the same (position independence, sanitizers) and
# every macro defined when it was made is defined alike, so the first target must define
# nothing the others do not: with OWNER, a program of its own that only links LIBRARIES
# (the same Qt or GoogleTest flags as the suites, none of their definitions) makes it.
function(cofferlane_share_pch list)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "OWNER" "LIBRARIES;TARGETS")
    set(targets ${arg_TARGETS})
    if(NOT targets)
        return()
    endif()
    if(arg_OWNER)
        set(stub ${PROJECT_BINARY_DIR}/pch/${arg_OWNER}.cpp)
        file(CONFIGURE OUTPUT ${stub} CONTENT "int main() { return 0; }\n")
        add_executable(${arg_OWNER} ${stub})
        target_link_libraries(${arg_OWNER} PRIVATE ${arg_LIBRARIES})
        list(PREPEND targets ${arg_OWNER})
    endif()
    list(POP_FRONT targets first)
    target_precompile_headers(${first} PRIVATE ${${list}})
    foreach(target IN LISTS targets)
        target_precompile_headers(${target} REUSE_FROM ${first})
    endforeach()
endfunction()

# The executables of the given test folders, sorted by what they build on: Qt Test suites
# and GoogleTest suites each share one precompiled header; the GoogleTest suites are also
# unity-built. A source whose names clash with another's is kept out of the batches with
# SKIP_UNITY_BUILD_INCLUSION (set here, by path, rather than renaming in the test);
# sources with compile definitions of their own are never batched by CMake.
function(cofferlane_speed_up_suites)
    set(qt_suites "")
    set(gtest_suites "")
    foreach(dir IN LISTS ARGN)
        if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${dir}/CMakeLists.txt)
            continue()
        endif()
        get_property(targets DIRECTORY ${PROJECT_SOURCE_DIR}/${dir} PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target IN LISTS targets)
            get_target_property(type ${target} TYPE)
            if(NOT type STREQUAL "EXECUTABLE")
                continue()
            endif()
            get_target_property(libs ${target} LINK_LIBRARIES)
            if("Qt6::Test" IN_LIST libs)
                list(APPEND qt_suites ${target})
            elseif("GTest::gtest_main" IN_LIST libs OR "GTest::gtest" IN_LIST libs)
                list(APPEND gtest_suites ${target})
            endif()
        endforeach()
    endforeach()
    if(COFFERLANE_PCH)
        # Qt Test defines the folders of the suite (QT_TESTCASE_BUILDDIR, _SOURCEDIR) and its
        # headers test them, so a program made elsewhere cannot make the header: the suites
        # of one folder with the same definitions share one, made by the first of them.
        set(groups "")
        foreach(target IN LISTS qt_suites)
            get_target_property(dir ${target} SOURCE_DIR)
            get_target_property(defs ${target} COMPILE_DEFINITIONS)
            string(MD5 key "${dir}|${defs}")
            list(APPEND groups ${key})
            list(APPEND group_${key} ${target})
        endforeach()
        list(REMOVE_DUPLICATES groups)
        foreach(key IN LISTS groups)
            cofferlane_share_pch(COFFERLANE_PCH_QTEST TARGETS ${group_${key}})
        endforeach()
        cofferlane_share_pch(COFFERLANE_PCH_GTEST OWNER cofferlane_pch_gtest
            LIBRARIES GTest::gtest_main TARGETS ${gtest_suites})
    endif()
    if(COFFERLANE_UNITY_TESTS)
        foreach(target IN LISTS gtest_suites)
            if(target IN_LIST COFFERLANE_UNITY_SUITES)
                set_target_properties(${target} PROPERTIES
                    UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${COFFERLANE_UNITY_BATCH})
            endif()
        endforeach()
    endif()
endfunction()

# The desktop program's libraries: most of their sources include a dozen Qt headers. The
# first one named makes the header, so it must define nothing the others do not (the
# dialogs define nothing of their own).
function(cofferlane_speed_up_gui_libraries)
    set(libraries "")
    foreach(target IN LISTS ARGN)
        if(TARGET ${target})
            list(APPEND libraries ${target})
        endif()
    endforeach()
    if(COFFERLANE_PCH)
        cofferlane_share_pch(COFFERLANE_PCH_QT TARGETS ${libraries})
    endif()
endfunction()
