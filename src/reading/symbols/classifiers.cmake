# The program's own two small-symbol classifiers (zone samples and notation
# shapes), their data files and the code that builds and trains them. Portable:
# the same library builds for Windows and natively, where its tests run under
# the sanitizers and the developer tools under tools/classifiers link it.
set(classifier_dir ${PROJECT_SOURCE_DIR}/src/reading/symbols)
merrowdale_library(reading_classifiers SOURCES
  ${classifier_dir}/classifierdata.cpp
  ${classifier_dir}/classifierfeatures.cpp
  ${classifier_dir}/samplescorememo.cpp
  ${classifier_dir}/shapes.cpp
  ${classifier_dir}/classifierbuild.cpp
  ${classifier_dir}/shapetrain.cpp)
