// Screenshots of every bookmark and tag dialog in both themes, English.
import { dialogLooks } from './lib/dialogs-looks.mjs';

dialogLooks('en');
