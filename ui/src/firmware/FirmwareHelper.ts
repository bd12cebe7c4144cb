import { join } from 'src/host/path';
import { readDir, readFile, type DirEntry } from 'src/host/fs';
import { logDebug, logWarn } from 'src/host/log';
import { logText } from 'src/registry/logText';
import { firmwarePrefixes, matchPrefix } from 'src/firmware/prefixes';
import { isGreater, isStrictSemver } from 'src/firmware/semver';

export { firmwarePrefixes, isStrictSemver };

/** The chosen image of one software id. */
export interface FirmwareEntry {
  file: DirEntry;
  version: string;
  file_size: number;
}

const IMAGE_EXTENSION = '.bin';

/** Catalogue of the firmware images shipped beside the program: the newest image per software id. */
export class FirmwareHelper {
  firmwareEntries = new Map<number, FirmwareEntry>();

  /** Builds the catalogue from resources/firmware; any failure gives an empty one. */
  static async create(): Promise<FirmwareHelper> {
    try {
      const folder = await join('resources', 'firmware');
      const entries = await readDir(folder, { recursive: true, baseDir: 'resource' });
      return await FirmwareHelper.createFromFiles(entries);
    } catch (error) {
      console.error('Error joining paths:', error);
      return new FirmwareHelper();
    }
  }

  /** Builds a catalogue from the listed entries (children of subfolders are not looked at). */
  static async createFromFiles(entries: DirEntry[]): Promise<FirmwareHelper> {
    const helper = new FirmwareHelper();
    for (const entry of entries) {
      const name = entry?.name;
      if (!name) continue;
      const row = matchPrefix(name);
      if (!row) continue;
      const [softwareId, prefix] = row;
      const version = FirmwareHelper.getValidVersion(name, prefix);
      if (version === undefined) {
        void logWarn(`Invalid firmware version: ${name}`);
        continue;
      }
      const known = helper.firmwareEntries.get(softwareId);
      if (!known) {
        void logDebug(`Adding firmware entry for SWID, ${softwareId}`);
      } else if (isGreater(version, known.version)) {
        void logDebug(`Updating firmware entry for SWID, ${softwareId}`);
      } else {
        continue;
      }
      const bytes = await readFile(entry.path);
      helper.firmwareEntries.set(softwareId, { file: entry, version, file_size: bytes.length });
    }
    return helper;
  }

  /** The version part of an image file name, or undefined when the name is not an image name. */
  static getValidVersion(name: string, prefix: string): string | undefined {
    if (!name.endsWith(IMAGE_EXTENSION)) {
      void logWarn(`Invalid extension: ${name}`);
      return undefined;
    }
    const version = name.slice(prefix.length, name.length - IMAGE_EXTENSION.length);
    return isStrictSemver(version) ? version : undefined;
  }

  /** The image to offer a device of `software_id` running `version`, if any. */
  getAvailableUpdate(software_id: number, version: string): FirmwareEntry | undefined {
    const entry = this.firmwareEntries.get(software_id);
    if (!isStrictSemver(version)) {
      // A device whose version cannot be read is offered the newest image.
      void logWarn(`Invalid semver "${logText(version)}" - returning latest firmware`);
      return entry;
    }
    return entry && isGreater(entry.version, version) ? entry : undefined;
  }

  hasNewFirmware(software_id: number, version: string): boolean {
    return this.getAvailableUpdate(software_id, version) !== undefined;
  }
}
