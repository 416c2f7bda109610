/*
 * Supplies the settings that are in force when no configuration file can be used: a table of
 * dotted keys and text values, and the method that copies it into the `values` store. Loading a
 * TOML file fills the same store with the same kind of key, so a nested table
 * `[processing.crop_mni]` holding `start_x` lands on the row "processing.crop_mni.start_x" here.
 * The two sources are alternatives and not layers, because a successful file load clears the store
 * first. The leading part of a key also matters elsewhere: configuredFiles collects the files of a
 * run by the sections "models", "templates", "masks" and "fillstates.tracers", so a file setting
 * under another prefix would not be in its list.
 */
#include "config/Configuration.h"

#include <utility>

namespace {

// Built-in settings, in the order they are written. Values are kept as text
// exactly as listed (trailing zeros included).
const std::pair<const char*, const char*> kBuiltInSettings[] = {
    {"models.rigid", "models/registration/rigid.onnx"},
    {"models.affine_voxelmorph", "models/registration/affine_voxelmorph.onnx"},
    {"models.affine_voxelmorph_inverse", "models/registration/affine_voxelmorph.onnx"},
    {"models.abeta_decoupler", "models/decouple/abeta.onnx"},
    {"models.tau_decoupler", "models/decouple/tau.onnx"},

    {"templates.adni_pet_core", "nii/ADNI_empty.nii"},
    {"templates.padded", "nii/paddedTemplate.nii"},
    {"templates.abeta_ns", "assets/nii/abeta_load/NS_AV45.nii.gz"},
    {"templates.abeta_k", "assets/nii/abeta_load/K_AV45.nii.gz"},

    {"masks.cerebral_gray", "nii/voi_CerebGry_2mm.nii"},
    {"masks.centiloid_voi", "nii/voi_ctx_2mm.nii"},
    {"masks.whole_cerebral", "nii/voi_WhlCbl_2mm.nii"},
    {"masks.centaur_voi", "nii/CenTauR.nii"},
    {"masks.centaur_ref", "nii/voi_CerebGry_tau_2mm.nii"},
    {"masks.dat_occipital_ref", "assets/nii/DAT/DAT_Occipital_Ref.nii"},
    {"masks.padded_brain", "nii/padded_brain_mask.nii.gz"},
    {"masks.padded_aparc_aseg", "nii/adni_regions/padded_aparc_aseg.nii.gz"},
    {"masks.centaurz_mesial_temporal_voi", "assets/nii/centaurz/Mesial_CenTauR.nii.gz"},
    {"masks.centaurz_meta_temporal_voi", "assets/nii/centaurz/Meta_CenTauR.nii.gz"},
    {"masks.centaurz_temporo_parietal_voi", "assets/nii/centaurz/TP_CenTauR.nii.gz"},
    {"masks.centaurz_frontal_voi", "assets/nii/centaurz/Frontal_CenTauR.nii.gz"},

    {"processing.max_iter", "5"},
    {"processing.ac_diff_threshold", "2.0"},
    {"processing.crop_mni.start_x", "8"},
    {"processing.crop_mni.start_y", "16"},
    {"processing.crop_mni.start_z", "8"},
    {"processing.crop_mni.size_x", "79"},
    {"processing.crop_mni.size_y", "95"},
    {"processing.crop_mni.size_z", "79"},

    {"centiloid.tracers.pib.slope", "93.7"},
    {"centiloid.tracers.pib.intercept", "-94.6"},
    {"centiloid.tracers.fbp.slope", "175.4"},
    {"centiloid.tracers.fbp.intercept", "-182.3"},
    {"centiloid.tracers.fbb.slope", "153.4"},
    {"centiloid.tracers.fbb.intercept", "-154.9"},
    {"centiloid.tracers.fmm.slope", "121.4"},
    {"centiloid.tracers.fmm.intercept", "-121.2"},
    {"centiloid.tracers.nav.slope", "85.2"},
    {"centiloid.tracers.nav.intercept", "-87.6"},

    {"fillstates.tracers.fbp.mean", "assets/nii/fill_states/fs_FBP_mean.nii.gz"},
    {"fillstates.tracers.fbp.std", "assets/nii/fill_states/fs_FBP_std.nii.gz"},
    {"fillstates.tracers.fbp.roi", "assets/nii/fill_states/fs_FBP_meta_roi.nii"},
    {"fillstates.tracers.fdg.mean", "assets/nii/fill_states/fs_FDG_mean.nii.gz"},
    {"fillstates.tracers.fdg.std", "assets/nii/fill_states/fs_FDG_std.nii.gz"},
    {"fillstates.tracers.fdg.roi", "assets/nii/fill_states/fs_FDG_meta_roi.nii"},
    {"fillstates.tracers.ftp.mean", "assets/nii/fill_states/fs_FTP_mean.nii.gz"},
    {"fillstates.tracers.ftp.std", "assets/nii/fill_states/fs_FTP_std.nii.gz"},
    {"fillstates.tracers.ftp.roi", "assets/nii/CenTauR.nii"},

    {"centaurz.detailed_regions.mesial_temporal.tracers.ftp.slope", "10.42"},
    {"centaurz.detailed_regions.mesial_temporal.tracers.ftp.intercept", "-12.11"},
    {"centaurz.detailed_regions.mesial_temporal.tracers.gtp1.slope", "7.88"},
    {"centaurz.detailed_regions.mesial_temporal.tracers.gtp1.intercept", "-8.75"},
    {"centaurz.detailed_regions.mesial_temporal.tracers.mk6240.slope", "7.28"},
    {"centaurz.detailed_regions.mesial_temporal.tracers.mk6240.intercept", "-7.01"},
    {"centaurz.detailed_regions.mesial_temporal.tracers.pi2620.slope", "6.03"},
    {"centaurz.detailed_regions.mesial_temporal.tracers.pi2620.intercept", "-6.83"},
    {"centaurz.detailed_regions.mesial_temporal.tracers.ro948.slope", "11.76"},
    {"centaurz.detailed_regions.mesial_temporal.tracers.ro948.intercept", "-13.08"},
    {"centaurz.detailed_regions.mesial_temporal.tracers.pmpbb3.slope", "7.97"},
    {"centaurz.detailed_regions.mesial_temporal.tracers.pmpbb3.intercept", "-7.83"},

    {"centaurz.detailed_regions.meta_temporal.tracers.ftp.slope", "12.95"},
    {"centaurz.detailed_regions.meta_temporal.tracers.ftp.intercept", "-15.37"},
    {"centaurz.detailed_regions.meta_temporal.tracers.gtp1.slope", "9.60"},
    {"centaurz.detailed_regions.meta_temporal.tracers.gtp1.intercept", "-11.10"},
    {"centaurz.detailed_regions.meta_temporal.tracers.mk6240.slope", "9.36"},
    {"centaurz.detailed_regions.meta_temporal.tracers.mk6240.intercept", "-10.60"},
    {"centaurz.detailed_regions.meta_temporal.tracers.pi2620.slope", "7.78"},
    {"centaurz.detailed_regions.meta_temporal.tracers.pi2620.intercept", "-9.33"},
    {"centaurz.detailed_regions.meta_temporal.tracers.ro948.slope", "13.16"},
    {"centaurz.detailed_regions.meta_temporal.tracers.ro948.intercept", "-16.19"},
    {"centaurz.detailed_regions.meta_temporal.tracers.pmpbb3.slope", "11.78"},
    {"centaurz.detailed_regions.meta_temporal.tracers.pmpbb3.intercept", "-11.21"},

    {"centaurz.detailed_regions.temporo_parietal.tracers.ftp.slope", "13.75"},
    {"centaurz.detailed_regions.temporo_parietal.tracers.ftp.intercept", "-15.92"},
    {"centaurz.detailed_regions.temporo_parietal.tracers.gtp1.slope", "10.84"},
    {"centaurz.detailed_regions.temporo_parietal.tracers.gtp1.intercept", "-12.27"},
    {"centaurz.detailed_regions.temporo_parietal.tracers.mk6240.slope", "9.98"},
    {"centaurz.detailed_regions.temporo_parietal.tracers.mk6240.intercept", "-10.15"},
    {"centaurz.detailed_regions.temporo_parietal.tracers.pi2620.slope", "8.21"},
    {"centaurz.detailed_regions.temporo_parietal.tracers.pi2620.intercept", "-9.52"},
    {"centaurz.detailed_regions.temporo_parietal.tracers.ro948.slope", "13.05"},
    {"centaurz.detailed_regions.temporo_parietal.tracers.ro948.intercept", "-15.62"},
    {"centaurz.detailed_regions.temporo_parietal.tracers.pmpbb3.slope", "16.16"},
    {"centaurz.detailed_regions.temporo_parietal.tracers.pmpbb3.intercept", "-14.68"},

    {"centaurz.detailed_regions.frontal.tracers.ftp.slope", "11.61"},
    {"centaurz.detailed_regions.frontal.tracers.ftp.intercept", "-13.01"},
    {"centaurz.detailed_regions.frontal.tracers.gtp1.slope", "9.41"},
    {"centaurz.detailed_regions.frontal.tracers.gtp1.intercept", "-9.71"},
    {"centaurz.detailed_regions.frontal.tracers.mk6240.slope", "10.05"},
    {"centaurz.detailed_regions.frontal.tracers.mk6240.intercept", "-8.91"},
    {"centaurz.detailed_regions.frontal.tracers.pi2620.slope", "9.07"},
    {"centaurz.detailed_regions.frontal.tracers.pi2620.intercept", "-9.01"},
    {"centaurz.detailed_regions.frontal.tracers.ro948.slope", "12.61"},
    {"centaurz.detailed_regions.frontal.tracers.ro948.intercept", "-13.45"},
    {"centaurz.detailed_regions.frontal.tracers.pmpbb3.slope", "15.70"},
    {"centaurz.detailed_regions.frontal.tracers.pmpbb3.intercept", "-13.18"},
};

}  // namespace

// Copies the whole table into `values` by plain assignment. It clears nothing and leaves `arrays`
// alone, so an entry whose key is not in the table stays as it was, while an entry whose key is in
// the table is overwritten. The order against loadFromFile matters: a file loaded afterwards
// empties the store, and a key it leaves out does not fall back to this table. For example, after
// loading a file without `processing.max_iter` the store has no such entry, although the table
// lists "5", and a reader then depends on the default its caller passes.
void Configuration::initializeDefaults()
{
    // The array takes its length from its initialiser and the loop covers all of it, so a new
    // setting needs only a new row. The fill-states rows need their leading "assets/" because
    // configuredFiles joins those values directly to the executable's directory:
    // "assets/nii/CenTauR.nii" becomes <directory>/assets/nii/CenTauR.nii. The key of such a row
    // must also end in ".mean", ".std" or ".roi" to be matched there.
    for (const auto& [key, value] : kBuiltInSettings) {
        // Should a key be listed twice, the later row wins, since indexing finds the existing
        // entry and the assignment replaces its text. The text is not normalised on the way:
        // "9.60" is stored as "9.60", whereas the number 9.60 read from a TOML file is stored as
        // "9.600000" by formatDouble. Code that compares settings as text would see two different
        // values, though both convert to the same number.
        values[key] = value;
    }
}
