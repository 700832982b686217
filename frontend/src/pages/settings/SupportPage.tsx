import { Headset, Mail } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { IconTitle, SettingsPage } from '../../components/settings/SettingsPage';
import { MailLink } from '../../components/settings/links';
import { Card } from '../../components/ui';
import { SUPPORT_EMAIL } from '../../lib/product';

export function SupportPage() {
  const { t } = useTranslation('settings');
  return (
    <SettingsPage>
      <Card title={<IconTitle icon={Headset}>{t('support.title')}</IconTitle>}>
        <p className="text-sm leading-relaxed text-slate-600 dark:text-slate-300">{t('support.description')}</p>
        <p className="mt-3 flex items-center gap-2 text-sm">
          <Mail aria-hidden className="h-4 w-4 text-slate-400" />
          <MailLink address={SUPPORT_EMAIL} />
        </p>
      </Card>
    </SettingsPage>
  );
}
